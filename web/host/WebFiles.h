// Files for a WebAssembly program, which has no file system of its own: the
// JavaScript that runs it answers these imports (web/site/js/wasm-host.mjs), from
// the disk under Node.js and from the files a user picked on a page.
#pragma once

#include <cstdint>

#define SEM_WEB_IMPORT(name) __attribute__((import_module("web"), import_name(name)))

extern "C" {
// Opens a file for reading; its size in *size. A handle, or -1 with a reason
// left for webLastError.
SEM_WEB_IMPORT("inOpen") int32_t webInOpen(const char* path, int32_t pathBytes, double* size);
// Reads up to bytes from offset; the count read, or -1.
SEM_WEB_IMPORT("inRead") int32_t webInRead(int32_t handle, double offset, void* out, int32_t bytes);
SEM_WEB_IMPORT("inClose") void webInClose(int32_t handle);
// Opens a new file that takes path's name only when closed with keep = 1; a
// handle, or -1.
SEM_WEB_IMPORT("outOpen") int32_t webOutOpen(const char* path, int32_t pathBytes);
// Writes bytes at offset (-1: at the end); 0, or -1.
SEM_WEB_IMPORT("outWrite") int32_t webOutWrite(int32_t handle, double offset, const void* data,
                                               int32_t bytes);
// keep = 1: the file takes its name; 0: it is removed. 0, or -1.
SEM_WEB_IMPORT("outClose") int32_t webOutClose(int32_t handle, int32_t keep);
// The reason of the last failure, as text into out (at most room bytes); its
// length.
SEM_WEB_IMPORT("lastError") int32_t webLastError(char* out, int32_t room);
}
