// The imports of WebFiles.h, which the JavaScript host answers
// (web/site/js/wasm-host.mjs), named for the link: it knows these, and any
// other symbol left undefined fails it. The programs are standalone
// WebAssembly, so nothing of this file reaches them.
mergeInto(LibraryManager.library, {
  inOpen: function () {},
  inRead: function () {},
  inClose: function () {},
  outOpen: function () {},
  outWrite: function () {},
  outClose: function () {},
  lastError: function () {},
});
