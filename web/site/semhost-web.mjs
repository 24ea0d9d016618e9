#!/usr/bin/env node
// semhost in WebAssembly: the same commands, options and output as the
// native semhost's info, eval, table and render, computed by the modules'
// WebAssembly programs (wasm/NAME.wasm beside this file) through the host
// core. A PLUGIN names the module by its file name, in any folder:
//
//   node build/web/semhost-web.mjs table ostrel_binary_i.sem --a 5 --b 3
//   node build/web/semhost-web.mjs render build/native/plugins/ostrel_binary_v.sem \
//       --formula xor --a sine:220 --b sine:330 --out build/c.wav
//
// Render writes .wav files only and reads WAV input files; validate and plots
// belong to the native semhost. Exit codes as semhost's: 0, 1 failure, 2 usage.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { loadProgram } from './js/wasm-host.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const wasmDir = path.join(here, 'wasm');

// What a system error says, in words (as the C library says them).
const reasons = {
  ENOENT: 'No such file or directory', EACCES: 'Permission denied', EISDIR: 'Is a directory',
  ENOTDIR: 'Not a directory', ENOSPC: 'No space left on device', EROFS: 'Read-only file system',
  EEXIST: 'File exists',
};
const reason = (e) => new Error(reasons[e.code] ?? e.message);

// Files on the disk, for the program's imports (js/wasm-host.mjs).
const io = {
  // A reader that went away (| head) ends the output, as it ends semhost's.
  write(fd, bytes) {
    try { fs.writeSync(fd === 2 ? 2 : 1, bytes); } catch (e) { if (e.code !== 'EPIPE') throw e; }
  },
  isTerminal: (fd) => (fd === 2 ? process.stderr.isTTY : fd === 1 ? process.stdout.isTTY : false) === true,
  openIn(file) {
    let fd;
    try {
      fd = fs.openSync(file, 'r');
      if (!fs.fstatSync(fd).isFile()) throw Object.assign(new Error(), { code: 'EISDIR' });
    } catch (e) {
      if (fd !== undefined) fs.closeSync(fd);
      throw reason(e);
    }
    return {
      size: fs.fstatSync(fd).size,
      read(offset, length) {
        const out = Buffer.alloc(length);
        const got = fs.readSync(fd, out, 0, length, offset);
        return out.subarray(0, got);
      },
      close() { fs.closeSync(fd); },
    };
  },
  // A new file beside the target, which takes its name when complete: a
  // failed or interrupted render leaves nothing.
  // The main thread is told of it, and removes it on Ctrl-C.
  openOut(file) {
    const temp = path.join(path.dirname(file),
      `.semhost-web-${process.pid}-${Math.random().toString(36).slice(2, 8)}`);
    let fd;
    try { fd = fs.openSync(temp, 'wx'); } catch (e) { throw reason(e); }
    parentPort?.postMessage({ temp, target: file });
    let end = 0;
    const remove = () => { try { fs.unlinkSync(temp); } catch {} };
    return {
      write(offset, bytes) {
        const at = offset < 0 ? end : offset;
        try { fs.writeSync(fd, bytes, 0, bytes.length, at); } catch (e) { throw reason(e); }
        end = Math.max(end, at + bytes.length);
      },
      close(keep) {
        fs.closeSync(fd);
        if (!keep) return remove();
        try { fs.renameSync(temp, file); } catch (e) { remove(); throw reason(e); }
      },
    };
  },
};

// The plug-in argument, as semhost reads its command line: the second word
// that is not an option or an option's value (every --NAME takes one unless
// it is a flag or written --NAME=VALUE).
const flags = new Set(['--help', '-h', '--version', '--in-process', '--trace']);
function pluginArgument(args) {
  const words = [];
  for (let i = 0; i < args.length; ++i) {
    const a = args[i];
    if (flags.has(a)) continue;
    if (a.startsWith('--')) { if (!a.includes('=')) ++i; continue; }
    words.push(a);
  }
  return words[1];
}

// The program runs in a worker thread, whole, without waiting for anything;
// the main thread stays free to hear Ctrl-C and remove an unfinished output.
if (isMainThread) {
  const temps = new Map();
  const worker = new Worker(new URL(import.meta.url), { workerData: process.argv.slice(2) });
  worker.on('message', (m) => { if (m.temp) temps.set(m.temp, m.target); else if (m.code !== undefined) process.exitCode = m.code; });
  worker.on('error', (e) => { process.stderr.write(`semhost: internal error: ${e.message}\n`); process.exitCode = 1; });
  const interrupted = () => {
    for (const [temp, target] of temps) {
      try { fs.unlinkSync(temp); } catch {}
      process.stderr.write(`\nsemhost: interrupted; ${target} not written\n`);
    }
    process.exit(130);
  };
  process.on('SIGINT', interrupted);
  process.on('SIGTERM', interrupted);
  worker.on('exit', () => process.exit());
} else {
  const modules = fs.existsSync(wasmDir) ? fs.readdirSync(wasmDir).filter((f) => f.endsWith('.wasm')).sort() : [];
  const args = workerData;
  const plugin = pluginArgument(args);
  let wasm = modules[0];
  let code = 0;
  if (modules.length === 0) {
    process.stderr.write(`semhost: no module programs in ${wasmDir} (make playground builds them)\n`);
    code = 1;
  } else if (plugin !== undefined && (!plugin.endsWith('.sem') ||
             !modules.includes(path.basename(plugin).replace(/\.sem$/, '') + '.wasm'))) {
    process.stderr.write(`semhost: ${plugin}: not one of the modules built for WebAssembly ` +
      `(${modules.map((m) => m.replace(/\.wasm$/, '.sem')).join(', ')})\n`);
    code = 1;
  } else {
    if (plugin !== undefined) wasm = path.basename(plugin).replace(/\.sem$/, '') + '.wasm';
    const program = await loadProgram(fs.readFileSync(path.join(wasmDir, wasm)), io);
    code = program.main(['semhost', ...args]);
  }
  parentPort.postMessage({ code });
}
