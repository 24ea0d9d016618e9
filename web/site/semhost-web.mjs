#!/usr/bin/env node
// semhost in WebAssembly: the same commands, options, output and exit codes
// as the native semhost's info, eval, table and render, computed by the
// modules' WebAssembly programs (wasm/NAME.wasm beside this file) through the
// host core. A PLUGIN names the module by its file name, in any folder:
//
//   node build/web/semhost-web.mjs table ostrel_binary_i.sem --a 5 --b 3
//   node build/web/semhost-web.mjs render build/native/plugins/ostrel_binary_v.sem \
//       --formula xor --a sine:220 --b sine:330 --out build/c.wav
//
// Render writes .wav files only and reads WAV input files; validate and plots
// belong to the native semhost. Exit codes as semhost's: 0, 1 failure, 2 usage,
// 130 interrupted.
import { spawnSync } from 'node:child_process';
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
  EEXIST: 'File exists', EPERM: 'Operation not permitted',
};
const reason = (e) => new Error(reasons[e.code] ?? e.message);

// ---- outputs
// A render's output is written where nothing of it stays if the run ends
// before it is complete, whatever ends it, and takes the target's name only
// when complete (as the native semhost's output does):
// - on Linux, an unnamed file in the target's folder (O_TMPFILE), which the
//   system removes with the process; when complete it is linked in by `ln -L`
//   through /proc/self/fd (Node has no linkat);
// - elsewhere, or where the folder's file system has no unnamed files, a new
//   file beside the target (.semhost-web-*), renamed when complete; the main
//   thread removes it when the run ends otherwise, but for SIGKILL, which
//   leaves it, as it leaves the native semhost's.
const O_TMPFILE = 0o20000000 | (fs.constants.O_DIRECTORY ?? 0);  // Linux's, for x86 and ARM

function onPath(name) {
  return (process.env.PATH ?? '').split(path.delimiter).some((dir) => {
    try { fs.accessSync(path.join(dir, name), fs.constants.X_OK); return dir !== ''; } catch { return false; }
  });
}
const canLinkUnnamed = process.platform === 'linux' && fs.existsSync('/proc/self/fd') && onPath('ln');

// An unnamed file in dir, or -1.
function openUnnamed(dir) {
  if (!canLinkUnnamed) return -1;
  let fd = -1;
  try {
    fd = fs.openSync(dir, O_TMPFILE | fs.constants.O_RDWR, 0o666);
    const st = fs.fstatSync(fd);
    if (st.isFile() && st.nlink === 0) return fd;
  } catch {}
  if (fd >= 0) fs.closeSync(fd);
  return -1;
}

const tempName = (file) => path.join(path.dirname(file),
  `.semhost-web-${process.pid}-${Math.random().toString(36).slice(2, 8)}`);

// Gives the unnamed file fd the name file: at once where the name is free,
// else through a new name beside it that then replaces the target. ln gets
// the file as its descriptor 3.
function linkIntoPlace(fd, file) {
  const link = (name) => {
    const r = spawnSync('ln', ['-L', '--', '/proc/self/fd/3', name],
      { stdio: ['ignore', 'ignore', 'pipe', fd], encoding: 'utf8' });
    if (r.status === 0) return null;
    return r.error ? r.error.message : (r.stderr.trim().split(': ').pop() || 'ln failed');
  };
  const exists = () => { try { fs.lstatSync(file); return true; } catch { return false; } };
  if (!exists() && link(file) === null) return;
  const temp = tempName(file);
  const why = link(temp);
  if (why !== null) throw new Error(why);
  try { fs.renameSync(temp, file); } catch (e) { try { fs.unlinkSync(temp); } catch {} throw reason(e); }
}

let outputs = 0;
function openOut(file) {
  const id = ++outputs;
  let fd = openUnnamed(path.dirname(file) || '.');
  const temp = fd >= 0 ? null : tempName(file);
  if (temp !== null) {
    try { fd = fs.openSync(temp, 'wx'); } catch (e) { throw reason(e); }
  }
  parentPort?.postMessage({ open: id, temp, target: file });
  let end = 0;
  const done = () => parentPort?.postMessage({ closed: id });
  return {
    write(offset, bytes) {
      const at = offset < 0 ? end : offset;
      try { fs.writeSync(fd, bytes, 0, bytes.length, at); } catch (e) { throw reason(e); }
      end = Math.max(end, at + bytes.length);
    },
    close(keep) {
      try {
        if (keep && temp === null) {
          linkIntoPlace(fd, file);
        } else if (keep) {
          fs.closeSync(fd);
          fd = -1;
          fs.renameSync(temp, file);
        }
      } catch (e) {
        keep = false;
        throw e.code ? reason(e) : e;
      } finally {
        if (fd >= 0) try { fs.closeSync(fd); } catch {}
        if (!keep && temp !== null) try { fs.unlinkSync(temp); } catch {}
        done();
      }
    },
  };
}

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
      const st = fs.fstatSync(fd);
      if (st.isDirectory()) throw Object.assign(new Error(), { code: 'EISDIR' });
      if (!st.isFile()) throw new Error('not a regular file');
    } catch (e) {
      if (fd !== undefined) fs.closeSync(fd);
      throw e.code ? reason(e) : e;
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
  openOut,
};

// The module's program for a command line: the one whose file name a word of
// it gives (semhost itself reads the command line, in that program). Where
// words name two modules, one that is no option's value; where none does, any
// program: semhost then answers the command line, or refuses the plug-in.
function programFor(args, modules) {
  const named = args.map((a, k) => ({ k, wasm: `${path.basename(a).replace(/\.sem$/, '')}.wasm`, a }))
    .filter(({ a, wasm }) => !a.startsWith('-') && a.endsWith('.sem') && modules.includes(wasm));
  const free = named.filter(({ k }) => k === 0 || !/^--[^=]+$/.test(args[k - 1]));
  return (free[0] ?? named[0])?.wasm ?? modules[0];
}

// The program runs in a worker thread, whole, without waiting for anything;
// the main thread stays free to hear Ctrl-C and to remove what an unfinished
// run leaves.
if (isMainThread) {
  const open = new Map();  // outputs not yet closed: id -> {temp, target}
  const removeTemps = () => {
    for (const { temp } of open.values()) if (temp !== null) try { fs.unlinkSync(temp); } catch {}
  };
  let code = null;
  const worker = new Worker(new URL(import.meta.url), { workerData: process.argv.slice(2) });
  worker.on('message', (m) => {
    if (m.open !== undefined) open.set(m.open, m);
    else if (m.closed !== undefined) open.delete(m.closed);
    else if (m.code !== undefined) code = m.code;
  });
  worker.on('error', (e) => {
    removeTemps();
    open.clear();
    process.stderr.write(`semhost: internal error: ${e.message}\n`);
    code = 1;
  });
  worker.on('exit', () => {
    removeTemps();
    process.exit(code ?? 1);
  });
  let stopping = false;
  const interrupted = (signal) => {
    if (stopping) return;
    stopping = true;
    removeTemps();
    if (open.size === 0) process.stderr.write('\nsemhost: interrupted\n');
    for (const { target } of open.values()) process.stderr.write(`\nsemhost: interrupted; ${target} not written\n`);
    open.clear();
    worker.removeAllListeners('exit');
    worker.terminate().then(() => process.exit(130));
    // A worker held in a system call (a read from a FIFO that nobody
    // writes) cannot be stopped from here: the signal then ends the process
    // as it ends a program that does not catch it.
    setTimeout(() => {
      process.removeAllListeners(signal);
      process.kill(process.pid, signal);
    }, 300);
  };
  process.on('SIGINT', () => interrupted('SIGINT'));
  process.on('SIGTERM', () => interrupted('SIGTERM'));
} else {
  const modules = fs.existsSync(wasmDir) ? fs.readdirSync(wasmDir).filter((f) => f.endsWith('.wasm')).sort() : [];
  const args = workerData;
  let code = 1;
  if (modules.length === 0) {
    fs.writeSync(2, `semhost: no module programs in ${wasmDir} (make playground builds them)\n`);
  } else {
    const program = await loadProgram(fs.readFileSync(path.join(wasmDir, programFor(args, modules))), io);
    code = program.main(['semhost', ...args]);
  }
  parentPort.postMessage({ code });
}
