// Loads a module's WebAssembly program (build/web/wasm/NAME.wasm) and gives
// it what a program needs from outside: text output, a clock, random bytes,
// and files, through the imports of web/host/WebFiles.h. The same loader
// serves Node.js (the runner, the tests), the page and its audio worklet;
// each hands it an io object:
//   write(fd, bytes)              text for stdout (1) or stderr (2)
//   isTerminal(fd)                whether fd is a terminal (progress lines)
//   openIn(path) -> {size, read(offset, length) -> Uint8Array} | throws Error
//   openOut(path) -> {write(offset, bytes), close(keep)}        | throws Error
// The program's floating-point arithmetic needs nothing from here
// (framework/FloatModeGuard.h says why).
//
// A command that stops before semhost's main returns (out of memory, an
// abort, a trap) ends as semhost's own last resort ends one: one line on
// stderr, "semhost: internal error: ...", exit code 1, and every output it
// had open closed without being kept.

const ENOSYS = 52;  // the C library's errno for "not supported"
const WASI_EBADF = 8;

export class ProgramExit extends Error {
  constructor(code) {
    super(`exit ${code}`);
    this.code = code;
  }
}

// TextEncoder and TextDecoder are missing from an audio worklet's scope.
const utf8 = {
  encode(s) {
    const out = [];
    for (const ch of s) {
      let c = ch.codePointAt(0);
      if (c < 0x80) { out.push(c); continue; }
      const n = c >= 0x10000 ? 3 : c >= 0x800 ? 2 : 1;
      out.push((0xf00 >> n) & 0xff | (c >> (6 * n)));
      for (let k = n - 1; k >= 0; --k) out.push(0x80 | ((c >> (6 * k)) & 0x3f));
    }
    return Uint8Array.from(out);
  },
};
const fromUtf8 = (bytes) => {
  let s = '';
  for (let i = 0; i < bytes.length; ) {
    const b = bytes[i++];
    if (b < 0x80) { s += String.fromCharCode(b); continue; }
    const n = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : 1;
    let c = b & (0x3f >> n);
    for (let k = 0; k < n; ++k) c = (c << 6) | (bytes[i++] & 0x3f);
    s += String.fromCodePoint(c);
  }
  return s;
};

function imports(program, module) {
  // The io of the program now: a page may hand it another for each command.
  const io = { write: (...a) => program.io.write(...a), isTerminal: (fd) => program.io.isTerminal(fd),
    openIn: (p) => program.io.openIn(p), openOut: (p) => program.io.openOut(p) };
  const mem = () => program.memory;
  const u8 = () => new Uint8Array(mem().buffer);
  const dv = () => new DataView(mem().buffer);
  const text = (ptr, len) => fromUtf8(u8().subarray(ptr, ptr + len));
  let lastError = '';
  const inputs = new Map();
  const outputs = new Map();
  let nextHandle = 3;
  const fail = (e) => {
    lastError = e && e.message ? e.message : String(e);
    return -1;
  };
  const wasi = {
    proc_exit: (code) => { throw new ProgramExit(code); },
    fd_write: (fd, iovs, count, written) => {
      let total = 0;
      const view = dv();
      for (let k = 0; k < count; ++k) {
        const ptr = view.getUint32(iovs + 8 * k, true);
        const len = view.getUint32(iovs + 8 * k + 4, true);
        if (len > 0) io.write(fd, u8().slice(ptr, ptr + len));
        total += len;
      }
      dv().setUint32(written, total, true);
      return 0;
    },
    fd_read: () => WASI_EBADF,
    fd_close: () => 0,
    fd_seek: () => WASI_EBADF,
    fd_fdstat_get: (fd, out) => {
      // A terminal is a character device without seek or tell rights.
      const view = dv();
      for (let k = 0; k < 24; ++k) view.setUint8(out + k, 0);
      view.setUint8(out, io.isTerminal(fd) ? 2 : 4);
      if (!io.isTerminal(fd)) view.setBigUint64(out + 8, 0xffffffffn, true);
      return fd <= 2 ? 0 : WASI_EBADF;
    },
    clock_time_get: (id, precision, out) => {
      const now = typeof performance !== 'undefined' ? performance.now() : Date.now();
      dv().setBigUint64(out, BigInt(Math.round(now * 1e6)), true);
      return 0;
    },
    environ_sizes_get: (count, bytes) => {
      dv().setUint32(count, 0, true);
      dv().setUint32(bytes, 0, true);
      return 0;
    },
    environ_get: () => 0,
  };
  const env = {
    emscripten_notify_memory_growth: () => {},
    getentropy: (ptr, len) => {
      const bytes = u8().subarray(ptr, ptr + len);
      if (globalThis.crypto?.getRandomValues) globalThis.crypto.getRandomValues(bytes);
      else for (let k = 0; k < len; ++k) bytes[k] = (Math.random() * 256) | 0;
      return 0;
    },
  };
  // What else the C library asks for (std::filesystem, access, chmod): no
  // file system here, so each system call says "not supported".
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (from === 'env' && kind === 'function' && name.startsWith('__syscall_') && !env[name]) env[name] = () => -ENOSYS;
  }
  // Closes what the program left open, keeping no output: after it stopped.
  program.abandonFiles = () => {
    for (const file of inputs.values()) try { file.close?.(); } catch {}
    for (const file of outputs.values()) try { file.close(false); } catch {}
    inputs.clear();
    outputs.clear();
  };
  const web = {
    inOpen: (path, len, sizeOut) => {
      try {
        const file = io.openIn(text(path, len));
        const handle = nextHandle++;
        inputs.set(handle, file);
        dv().setFloat64(sizeOut, file.size, true);
        return handle;
      } catch (e) { return fail(e); }
    },
    inRead: (handle, offset, out, length) => {
      const file = inputs.get(handle);
      if (!file) return fail(new Error('not open'));
      try {
        const bytes = file.read(offset, length);
        u8().set(bytes, out);
        return bytes.length;
      } catch (e) { return fail(e); }
    },
    inClose: (handle) => { inputs.get(handle)?.close?.(); inputs.delete(handle); },
    outOpen: (path, len) => {
      try {
        const handle = nextHandle++;
        outputs.set(handle, io.openOut(text(path, len)));
        return handle;
      } catch (e) { return fail(e); }
    },
    outWrite: (handle, offset, data, length) => {
      const file = outputs.get(handle);
      if (!file) return fail(new Error('not open'));
      try {
        file.write(offset, u8().slice(data, data + length));
        return 0;
      } catch (e) { return fail(e); }
    },
    outClose: (handle, keep) => {
      const file = outputs.get(handle);
      outputs.delete(handle);
      if (!file) return fail(new Error('not open'));
      try { file.close(keep !== 0); return 0; } catch (e) { return fail(e); }
    },
    lastError: (out, room) => {
      const bytes = utf8.encode(lastError).subarray(0, room);
      u8().set(bytes, out);
      return bytes.length;
    },
  };
  return { wasi_snapshot_preview1: wasi, env, web };
}

// One instance of a module's program.
export class Program {
  constructor(io) {
    this.io = io;
    this.exports = null;
    this.memory = null;
  }

  attach(instance) {
    this.exports = instance.exports;
    this.memory = instance.exports.memory;
    this.exports._initialize();
    this.file = this.string(this.exports.webStart());
    return this;
  }

  // A zero-terminated string of the program's memory.
  string(ptr) {
    const bytes = new Uint8Array(this.memory.buffer);
    let end = ptr;
    while (bytes[end] !== 0) ++end;
    return fromUtf8(bytes.subarray(ptr, end));
  }

  // A zero-terminated copy of s in the program's memory (webFree frees it).
  cString(s) {
    const bytes = utf8.encode(s);
    const p = this.exports.webAlloc(bytes.length + 1);
    const view = new Uint8Array(this.memory.buffer);
    view.set(bytes, p);
    view[p + bytes.length] = 0;
    return p;
  }

  // Runs f with a zero-terminated copy of each string in the program's memory.
  withStrings(strings, f) {
    const ptrs = strings.map((s) => this.cString(s));
    try { return f(...ptrs); } finally { ptrs.forEach((p) => this.exports.webFree(p)); }
  }

  // semhost's command line (argv[0] first); the exit code. semhost's main
  // returns its code and never exits, so a program that exits or traps
  // during a command has stopped: the command ends as the header says, and
  // the instance is not used again.
  main(argv) {
    const ptrs = argv.map((s) => this.cString(s));
    const list = this.exports.webAlloc(4 * (ptrs.length + 1));
    const view = new DataView(this.memory.buffer);
    ptrs.forEach((p, k) => view.setUint32(list + 4 * k, p, true));
    view.setUint32(list + 4 * ptrs.length, 0, true);
    let code;
    try {
      code = this.exports.webMain(ptrs.length, list);
    } catch (e) {
      this.abandonFiles();
      const why = e instanceof ProgramExit ? this.string(this.exports.webStopReason()) || `the program stopped (exit ${e.code})`
        : e instanceof WebAssembly.RuntimeError ? `the program stopped (${e.message})` : e.message;
      try { this.io.write(2, utf8.encode(`semhost: internal error: ${why}\n`)); } catch {}
      return 1;
    }
    this.exports.webFree(list);
    ptrs.forEach((p) => this.exports.webFree(p));
    return code;
  }

  module() { return JSON.parse(this.string(this.exports.webModule())); }

  parseValue(text, type) {
    const out = this.exports.webAlloc(4);
    try {
      const ok = this.withStrings([text, type], (t, ty) => this.exports.webParseValue(t, ty, out));
      return ok ? new DataView(this.memory.buffer).getUint32(out, true) : null;
    } finally { this.exports.webFree(out); }
  }

  showValue(word, type) {
    return this.withStrings([type], (ty) => this.string(this.exports.webShowValue(word >>> 0, ty)));
  }

  floats(ptr, count) { return new Float32Array(this.memory.buffer, ptr, count); }
  words(ptr, count) { return new Uint32Array(this.memory.buffer, ptr, count); }
}

// Compiles (where given bytes) and instantiates, asynchronously.
export async function loadProgram(source, io) {
  const program = new Program(io);
  const module = source instanceof WebAssembly.Module ? source : await WebAssembly.compile(source);
  const instance = await WebAssembly.instantiate(module, imports(program, module));
  return program.attach(instance);
}

// semhost's command line (argv[0] first) in a new instance of the program,
// as a command runs in a process of its own: nothing of an earlier command
// is left in its memory. The exit code.
export async function runCommand(source, io, argv) {
  const program = await loadProgram(source, io);
  return program.main(argv);
}

// The same at once, for an audio worklet (which cannot wait): source is a
// compiled module.
export function loadProgramNow(module, io) {
  const program = new Program(io);
  return program.attach(new WebAssembly.Instance(module, imports(program, module)));
}

// Output collected as text, for a page or a test.
export function memoryIo(files = new Map()) {
  const chunks = { 1: [], 2: [] };
  const out = new Map();
  return {
    files,
    outputs: out,
    write(fd, bytes) { (chunks[fd] ??= []).push(fromUtf8(bytes)); },
    isTerminal: () => false,
    take(fd) { const s = (chunks[fd] ?? []).join(''); chunks[fd] = []; return s; },
    openIn(path) {
      const data = files.get(path);
      if (!data) throw new Error(`no such file: ${path}`);
      return { size: data.length, read: (offset, length) => data.subarray(offset, offset + length) };
    },
    openOut(path) {
      let parts = [];
      let size = 0;
      const file = {
        write(offset, bytes) {
          if (offset < 0 || offset === size) { parts.push(bytes); size += bytes.length; return; }
          const whole = new Uint8Array(Math.max(size, offset + bytes.length));
          let at = 0;
          for (const p of parts) { whole.set(p, at); at += p.length; }
          whole.set(bytes, offset);
          parts = [whole];
          size = whole.length;
        },
        close(keep) {
          if (!keep) return;
          const whole = new Uint8Array(size);
          let at = 0;
          for (const p of parts) { whole.set(p, at); at += p.length; }
          out.set(path, whole);
        },
      };
      return file;
    },
  };
}
