// Offline renders and traces off the page's thread: semhost's own command
// line in the module's program, with the files the user gave and the output
// kept in memory. semhost's progress line (stderr is a terminal here) comes
// back as progress messages.
import { memoryIo, runCommand } from './wasm-host.mjs';

const modules = new Map();  // compiled once, a new instance for each command

onmessage = async (e) => {
  const { id, wasmUrl, argv, files, out } = e.data;
  const io = memoryIo(new Map(files));
  let err = '';
  io.write = (fd, bytes) => {
    const text = new TextDecoder().decode(bytes);
    if (fd !== 2) { io.stdout += text; return; }
    err += text;
    const progress = err.slice(err.lastIndexOf('\r', err.length - 2) + 1).trim();
    if (progress.startsWith('rendering')) postMessage({ id, progress });
  };
  io.stdout = '';
  io.isTerminal = (fd) => fd === 2;
  try {
    let module = modules.get(wasmUrl);
    if (!module) {
      module = await WebAssembly.compile(await (await fetch(wasmUrl)).arrayBuffer());
      modules.set(wasmUrl, module);
    }
    const code = await runCommand(module, io, argv);
    // The progress line, rewritten in place, is no part of what was said.
    const stderr = err.split('\n').map((line) => line.slice(line.lastIndexOf('\r') + 1))
      .filter((line, k, all) => line.trim() || k < all.length - 1).join('\n');
    const data = out ? io.outputs.get(out) ?? null : null;
    postMessage({ id, code, stdout: io.stdout, stderr, data }, data ? [data.buffer] : []);
  } catch (error) {
    postMessage({ id, code: 1, stdout: '', stderr: String(error), data: null });
  }
};
