// The WebAssembly build against the native one, bit for bit: semhost's
// render, table, eval and info run in the modules' WebAssembly programs (as
// the runner and the page run them) and in the native semhost, over a grid,
// and every output file and every line must be the same.
//
//   node web/tests/runner-vs-native.mjs      (after make native playground)
//
// Renders: the three voltage modules x the sixteen formulas x input pairs
// (every pair of the shared edge words in a float WAV, both channels of a
// stereo one, random bits, generators, denormal and huge generator levels,
// integer and 64-bit WAV encodings) x block sizes x Caps, each whole file
// compared byte for byte and the summary line by line (but the time). Value
// and GUI-only modules: table and eval --trace over edge values and every
// formula, and info. Command-line faults: the same message and exit code.
// The runner itself (semhost-web.mjs) is run as a user runs it for a few of
// these, and the arithmetic of the target is checked apart.
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadProgram, runCommand } from '../site/js/wasm-host.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const native = path.join(top, 'build/native/tools/semhost/semhost');
const plugins = path.join(top, 'build/native/plugins');
const web = path.join(top, 'build/web');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'playground-test-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

let passed = 0, failed = 0;
const failures = [];
function check(ok, what, detail = '') {
  if (ok) { ++passed; return; }
  ++failed;
  if (failures.length < 30) failures.push(`FAIL ${what}${detail ? `: ${detail}` : ''}`);
}

// ---- inputs
const edgeHeader = fs.readFileSync(path.join(top, 'verification/reference/EdgeValues.h'), 'utf8');
const edgeWords = [...edgeHeader.slice(edgeHeader.indexOf('kEdgeWords[]'), edgeHeader.indexOf('kEdgeWordCount'))
  .matchAll(/0x([0-9A-Fa-f]{8})u/g)].map((m) => parseInt(m[1], 16) >>> 0);
if (edgeWords.length < 40) throw new Error('the edge words of EdgeValues.h were not found');

// A WAV file of frames x channels words in the given encoding.
function writeWav(name, channels, rate, words, encoding = 'f32') {
  const [tag, bits] = { f32: [3, 32], f64: [3, 64], i16: [1, 16], i24: [1, 24], i32: [1, 32], u8: [1, 8] }[encoding];
  const bytes = bits / 8;
  const data = Buffer.alloc(words.length * bytes);
  words.forEach((w, k) => {
    const at = k * bytes;
    if (encoding === 'f32') data.writeUInt32LE(w >>> 0, at);
    else if (encoding === 'f64') data.writeDoubleLE(new Float32Array(new Uint32Array([w]).buffer)[0], at);
    else if (encoding === 'i16') data.writeInt16LE((w & 0xffff) << 16 >> 16, at);
    else if (encoding === 'i24') data.writeIntLE((w & 0xffffff) << 8 >> 8, at, 3);
    else if (encoding === 'i32') data.writeInt32LE(w | 0, at);
    else data.writeUInt8(w & 0xff, at);
  });
  const fmt = Buffer.alloc(16);
  fmt.writeUInt16LE(tag, 0); fmt.writeUInt16LE(channels, 2); fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * channels * bytes, 8); fmt.writeUInt16LE(channels * bytes, 12); fmt.writeUInt16LE(bits, 14);
  const chunk = (id, body) => Buffer.concat([Buffer.from(id), Buffer.from(new Uint32Array([body.length]).buffer), body]);
  const wave = Buffer.concat([Buffer.from('WAVE'), chunk('fmt ', fmt), chunk('data', data)]);
  const file = path.join(work, name);
  fs.writeFileSync(file, chunk('RIFF', wave));
  return file;
}

let seed = 0x2545f491;
const random = () => { seed ^= seed << 13; seed ^= seed >>> 17; seed ^= seed << 5; return seed >>> 0; };
const pairsA = [], pairsB = [];
for (const a of edgeWords) for (const b of edgeWords) { pairsA.push(a); pairsB.push(b); }
const edgeA = writeWav('edge-a.wav', 1, 48000, pairsA);
const edgeB = writeWav('edge-b.wav', 1, 48000, pairsB);
const stereo = writeWav('edge-stereo.wav', 2, 48000, pairsA.flatMap((a, k) => [a, pairsB[k]]));
const bits = writeWav('random-bits.wav', 1, 48000, Array.from({ length: 3001 }, random));
const short = writeWav('short.wav', 1, 48000, edgeWords);  // shorter than the render: padded
const ints = Array.from({ length: 1500 }, random);
const i16 = writeWav('i16.wav', 1, 44100, ints, 'i16');
const i24 = writeWav('i24.wav', 1, 44100, ints, 'i24');
const i32 = writeWav('i32.wav', 1, 44100, ints, 'i32');
const u8 = writeWav('u8.wav', 1, 44100, ints, 'u8');
const f64 = writeWav('f64.wav', 1, 44100, edgeWords.concat(ints.slice(0, 500)), 'f64');

// Input pairs, each with the lengths it is rendered at.
const pairs = [
  { a: edgeA, b: edgeB },
  { a: stereo, b: 'sine:1000:0.5' },
  { a: bits, b: edgeA },
  { a: 'sine:220', b: 'sine:330', seconds: '0.05' },
  { a: 'saw:50:1e-38', b: 'square:700:3e38', seconds: '0.03' },
  { a: 'noise:0.5', b: 'const:1e-40', seconds: '0.04' },
  { a: short, b: 'noise', seconds: '0.01' },
  { a: i16, b: i24 },
  { a: i32, b: u8 },
  { a: f64, b: 'const:-0' },
];
const blocks = ['1', '3', '64', '256', '1000', '4096'];
const caps = ['10', '5', '-3', 'bits:0x00000001', '1e30', 'inf', null];

// ---- the two hosts
const programs = new Map();
async function program(module) {
  if (!programs.has(module)) {
    const bytes = fs.readFileSync(path.join(web, 'wasm', `${module}.wasm`));
    programs.set(module, await loadProgram(bytes, diskIo()));
  }
  return programs.get(module);
}
function diskIo() {
  const out = { 1: [], 2: [] };
  return {
    out,
    write(fd, bytes) { out[fd === 2 ? 2 : 1].push(Buffer.from(bytes)); },
    isTerminal: () => false,
    openIn(file) {
      const data = fs.readFileSync(file);
      return { size: data.length, read: (offset, length) => data.subarray(offset, offset + length) };
    },
    openOut(file) {
      const parts = [];
      let header = null;
      return {
        write(offset, bytes) { if (offset === 0 && parts.length > 0) header = Buffer.from(bytes); else parts.push(Buffer.from(bytes)); },
        close(keep) {
          if (!keep) return;
          const whole = Buffer.concat(parts);
          if (header) header.copy(whole, 0);
          fs.writeFileSync(file, whole);
        },
      };
    },
  };
}
// A command in a new instance of the module's program, as the runner runs it.
const compiled = new Map();
async function runWeb(module, args) {
  if (!compiled.has(module))
    compiled.set(module, await WebAssembly.compile(fs.readFileSync(path.join(web, 'wasm', `${module}.wasm`))));
  const io = diskIo();
  const code = await runCommand(compiled.get(module), io, ['semhost', ...args]);
  return { code, stdout: Buffer.concat(io.out[1]).toString(), stderr: Buffer.concat(io.out[2]).toString() };
}
function runNative(args) {
  return new Promise((resolve) => {
    execFile(native, args, { cwd: work, maxBuffer: 1 << 24 }, (error, stdout, stderr) =>
      resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
}
// At most as many native runs at once as there are cores.
async function pool(jobs, width = Math.max(1, os.cpus().length)) {
  let next = 0;
  await Promise.all(Array.from({ length: Math.min(width, jobs.length) }, async () => {
    while (next < jobs.length) await jobs[next++]();
  }));
}
const withoutTime = (s) => s.split('\n').filter((l) => !l.startsWith('time ')).join('\n');
// The plug-in for each host: the native file, and the WebAssembly program by
// the same file name.
const pluginPath = (module) => path.join(plugins, `${module}.sem`);

// ---- renders
const started = Date.now();
let renders = 0;
const renderJobs = [];
for (const module of ['ostrel_binary_v', 'ostrel_binary_v_8', 'ostrel_binary_v_dn']) {
  for (let f = 0; f < 16; ++f) {
    pairs.forEach((pair, p) => {
      const block = blocks[(f + p) % blocks.length];
      const cap = module === 'ostrel_binary_v_8' ? caps[(f + 2 * p) % caps.length] : null;
      const name = `${module}-${f}-${p}`;
      const args = (out) => ['render', pluginPath(module), '--formula', String(f), '--a', pair.a, '--b', pair.b,
        '--block', block, ...(pair.seconds ? ['--seconds', pair.seconds] : []), ...(cap ? ['--cap', cap] : []),
        '--out', out];
      renderJobs.push(async () => {
        const nativeOut = path.join(work, `${name}.native.wav`), webOut = path.join(work, `${name}.web.wav`);
        const n = await runNative(args(nativeOut));
        const w = await runWeb(module, args(webOut));
        const what = `render ${module} formula ${f} pair ${p} block ${block}${cap ? ` cap ${cap}` : ''}`;
        check(n.code === 0 && w.code === 0, `${what} ran`, `native ${n.code} ${n.stderr.trim()}, web ${w.code} ${w.stderr.trim()}`);
        if (n.code === 0 && w.code === 0) {
          const a = fs.readFileSync(nativeOut), b = fs.readFileSync(webOut);
          let at = 0;
          while (at < a.length && a[at] === b[at]) ++at;
          check(a.equals(b), `${what}: the files`, `differ from byte ${at} (sizes ${a.length}, ${b.length})`);
          check(withoutTime(n.stdout).replaceAll(nativeOut, '') === withoutTime(w.stdout).replaceAll(webOut, ''),
            `${what}: the summary`, `\n${n.stdout}\n---\n${w.stdout}`);
          check(n.stderr.replaceAll(nativeOut, '') === w.stderr.replaceAll(webOut, ''), `${what}: the notices`,
            `\n${n.stderr}---\n${w.stderr}`);
        }
        fs.rmSync(nativeOut, { force: true });
        fs.rmSync(webOut, { force: true });
        ++renders;
      });
    });
  }
}
await pool(renderJobs);
const renderSeconds = (Date.now() - started) / 1000;

// ---- table, eval and info
const values = {
  Int: ['0', '5', '3', '-1', '0x7FFFFFFF', '0x80000000', '-65536'],
  Float: ['1.0', '2.0', '-0', 'bits:0x7F800001', 'bits:0x7FC12345', 'inf', '-inf', '1e-45', '0x1.8p-3', '3.4e38'],
  Bool: ['0', '1', 'true', 'false'],
};
const valueModules = { ostrel_binary_i: 'Int', ostrel_binary_f: 'Float', ostrel_binary_b: 'Bool',
  ostrel_binary_gi: 'Int', ostrel_binary_gf: 'Float', ostrel_binary_gb: 'Bool' };
const textJobs = [];
let texts = 0;
function compareText(module, args, what) {
  textJobs.push(async () => {
    const n = await runNative(args.map((a) => (a === '@' ? pluginPath(module) : a)));
    const w = await runWeb(module, args.map((a) => (a === '@' ? pluginPath(module) : a)));
    const same = n.code === w.code && n.stdout === w.stdout && n.stderr === w.stderr;
    check(same, what, `native ${n.code}\n${n.stdout}${n.stderr}---\nweb ${w.code}\n${w.stdout}${w.stderr}`);
    ++texts;
  });
}
for (const [module, type] of Object.entries(valueModules)) {
  const vs = values[type];
  vs.forEach((a, i) => {
    const b = vs[(i * 3 + 1) % vs.length];
    compareText(module, ['table', '@', '--a', a, '--b', b], `table ${module} ${a} ${b}`);
  });
  for (const f of [...Array(16).keys(), 16, -1, 2147483647]) {
    const a = vs[Math.abs(f) % vs.length], b = vs[(Math.abs(f) + 2) % vs.length];
    compareText(module, ['eval', '@', '--formula', String(f), '--a', a, '--b', b, '--trace'],
      `eval ${module} formula ${f} a ${a} b ${b}`);
  }
}
for (const module of ['ostrel_binary_v', 'ostrel_binary_v_8', 'ostrel_binary_v_dn']) {
  compareText(module, ['table', '@', '--a', '0.5', '--b', '0.25', ...(module.endsWith('_8') ? ['--cap', '10'] : [])],
    `table ${module}`);
  compareText(module, ['eval', '@', '--formula', 'nota', '--a', 'bits:0x7FA5A5A5', '--b', '1', '--trace'],
    `eval ${module}`);
}
for (const module of [...Object.keys(valueModules), 'ostrel_binary_v', 'ostrel_binary_v_8', 'ostrel_binary_v_dn']) {
  textJobs.push(async () => {
    const n = await runNative(['info', pluginPath(module)]);
    const w = await runWeb(module, ['info', pluginPath(module)]);
    check(n.code === 0 && n.stdout === w.stdout, `info ${module}`, `\n${n.stdout}---\n${w.stdout}`);
    ++texts;
  });
}
// ---- the runner as a user runs it
const runner = path.join(web, 'semhost-web.mjs');
// The exit code, or 128 + the signal that ended the runner, as a shell gives
// it. A runner that does not end is killed after a minute.
function runRunner(args, options = {}) {
  return new Promise((resolve) => {
    const child = execFile('node', [runner, ...args],
      { cwd: work, maxBuffer: 1 << 24, timeout: 60000, killSignal: 'SIGKILL', ...options },
      (error, stdout, stderr) => resolve({ code: !error ? 0 : error.signal ? 128 + os.constants.signals[error.signal] : error.code,
        stdout, stderr }));
    options.started?.(child);
  });
}
const leftovers = () => fs.readdirSync(work).filter((f) => f.startsWith('.semhost-web-'));

// Command-line faults, in the program and through the runner: semhost's
// message and exit code. 'same': the same output as the native semhost's;
// 'code': the same exit code and, for a failure, one line (the runner's help
// and what it says of a plug-in it does not have are its own).
const ch1025 = writeWav('ch1025.wav', 1025, 48000, new Array(1025 * 3).fill(0));
const faults = [
  ['same', 'render', '@', '--formula', 'nope', '--a', 'sine:1', '--b', 'sine:2', '--out', 'x.wav'],
  ['same', 'render', '@', '--formula', 'xor', '--a', 'sine:1', '--b', 'sine:2', '--out', 'x.wav', '--rate', '0'],
  ['same', 'render', '@', '--formula', 'xor', '--a', 'sine:1', '--b', 'sine:2', '--out', 'x.wav', '--block', '70000'],
  ['same', 'render', '@', '--formula', 'xor', '--a', 'sine:1', '--b', 'sine:2', '--out', 'x.wav', '--seconds', '-1'],
  ['same', 'render', '@', '--formula', 'xor', '--a', 'sine:x', '--b', 'sine:2', '--out', 'x.wav'],
  ['same', 'render', '@', '--formula', 'xor', '--a', 'sine:1', '--out', 'x.wav'],
  ['same', 'render', '@', '--formula', 'xor', '--a', 'sine:1', '--b', 'sine:2', '--out', 'x.wav', '--cap', '5'],
  ['same', 'render', '@', '--formula', 'xor', '--a', edgeA, '--b', i16, '--out', 'x.wav'],
  ['same', 'render', '@', '--formula', 'a', '--a', ch1025, '--b', 'const:0', '--block', '65536', '--out', 'x.wav'],
  ['same', 'table', '@', '--a', 'five'],
  ['same', 'eval', '@', '--formula', '3', '--cap', '1'],
  ['same', 'eval', '--trace', '@', '--formula', 'xor', '--a', '1', '--b', '2', '--seconds', '3'],
  ['same', 'frobnicate', '@'],
  ['same', 'frob', 'x'],
  ['same', 'eval', 'mine.so', '--bogus'],
  ['same', 'render', 'x.txt', '--formula'],
  ['same', '--formula', '3'],
  ['same'],
  ['same', 'info', '--version', 'x.dll'],
  ['code', 'info', 'nothere.sem', '--help'],
  ['code', '--help'],
  ['code', 'table', 'nonesuch.sem'],
  ['code', 'render', '@', '--formula', 'xor', '--a', 'missing.wav', '--b', 'sine:2', '--out', 'x.wav'],
];
for (const [how, ...args] of faults) {
  const full = args.map((a) => (a === '@' ? pluginPath('ostrel_binary_v') : a));
  const what = `fault '${full.join(' ').replaceAll(`${work}/`, '').replaceAll(`${plugins}/`, '')}'`;
  textJobs.push(async () => {
    const n = await runNative(full);
    for (const [host, w] of [['program', await runWeb('ostrel_binary_v', full)], ['runner', await runRunner(full)]]) {
      // The help a message points to is the runner's own.
      w.stderr = w.stderr.replaceAll('for usage, run: node build/web/semhost-web.mjs ', `for usage, run: ${native} `);
      const same = how === 'same'
        ? n.code === w.code && n.stdout === w.stdout && n.stderr === w.stderr
        : n.code === w.code && (n.code === 0 ? w.stdout !== '' : w.stderr.trim().split('\n').length === 1 && w.stdout === n.stdout);
      check(same, `${what} in the ${host}`, `native ${n.code}\n${n.stdout}${n.stderr}---\nweb ${w.code}\n${w.stdout}${w.stderr}`);
    }
    ++texts;
  });
}
await pool(textJobs);
check(!fs.existsSync(path.join(work, 'x.wav')) && leftovers().length === 0, 'the faults leave no file', leftovers().join(' '));

{
  const args = (out) => ['render', 'ostrel_binary_v_dn.sem', '--formula', 'xor', '--a', edgeA, '--b', 'sine:440',
    '--out', out];
  const w = await runRunner(args('runner.wav'));
  const n = await runNative(['render', pluginPath('ostrel_binary_v_dn'), ...args('native.wav').slice(2)]);
  check(w.code === 0 && n.code === 0 && fs.readFileSync(path.join(work, 'runner.wav')).equals(fs.readFileSync(path.join(work, 'native.wav'))),
    'runner render: the same file as the native render', w.stderr);
  // Over a file that is there: replaced whole, as the native render replaces it.
  fs.writeFileSync(path.join(work, 'again.wav'), 'an older file, longer than nothing');
  const again = await runRunner(args('again.wav'));
  check(again.code === 0 && fs.readFileSync(path.join(work, 'again.wav')).equals(fs.readFileSync(path.join(work, 'native.wav'))),
    'runner render: a file that is there is replaced by the render', again.stderr);
  const t = await runRunner(['table', 'ostrel_binary_i.sem', '--a', '5', '--b', '3']);
  const nt = await runNative(['table', pluginPath('ostrel_binary_i'), '--a', '5', '--b', '3']);
  check(t.code === 0 && t.stdout === nt.stdout, 'runner table');
  const bad = await runRunner(['table', 'nonesuch.sem']);
  check(bad.stderr.includes('nonesuch.sem') && bad.stderr.includes('ostrel_binary_gb.sem'),
    'runner: a plug-in it does not have is named with the ones it has', bad.stderr);
}

// Runs that end other than by success leave no file beside the output, nor
// one of its name, whatever ends them: each as a user runs it, with no file
// of the output's name and over one (which stays as it was), with the
// folder's unnamed files (Linux) and without them (no ln on PATH: a named
// file beside the target, which the runner removes; SIGKILL leaves that one).
{
  const long = ['render', 'ostrel_binary_v.sem', '--formula', 'xor', '--a', 'sine:220', '--b', 'noise', '--seconds', '20000'];
  const fifo = path.join(work, 'fifo.wav');
  execFileSync('mkfifo', [fifo]);
  const onFifo = ['render', 'ostrel_binary_v.sem', '--formula', 'a', '--a', fifo, '--b', 'const:0'];
  const ch1024 = writeWav('ch1024.wav', 1024, 48000, new Array(1024 * 3).fill(0));
  const ends = [
    // Ctrl-C and a stop request in a long render: 130, as semhost ends it.
    { what: 'Ctrl-C in a render', args: long, signal: 'SIGINT', code: 130, says: 'semhost: interrupted; OUT not written' },
    { what: 'SIGTERM in a render', args: long, signal: 'SIGTERM', code: 130, says: 'semhost: interrupted; OUT not written' },
    // Killed: nothing of the runner runs after it.
    { what: 'SIGKILL in a render', args: long, signal: 'SIGKILL', code: 137, unnamedOnly: true },
    // Out of memory: 1024 channels of two files in blocks of 65536 need
    // more than WebAssembly's 2 GiB (the native semhost renders them).
    { what: 'out of memory', args: ['render', 'ostrel_binary_v.sem', '--formula', 'a', '--a', ch1024, '--b', ch1024,
      '--block', '65536'], code: 1, says: 'semhost: internal error: out of memory', noFileThere: true },
    // Held in a system call, opening a FIFO that nobody writes: the signal
    // ends it as it ends a program that does not catch it.
    { what: 'Ctrl-C while waiting on a FIFO', args: onFifo, signal: 'SIGINT', code: 130, says: 'semhost: interrupted' },
    { what: 'SIGTERM while waiting on a FIFO', args: onFifo, signal: 'SIGTERM', code: 143, says: 'semhost: interrupted' },
  ];
  const noLn = fs.mkdtempSync(path.join(work, 'path-'));
  fs.symlinkSync(process.execPath, path.join(noLn, 'node'));
  const jobs = [];
  for (const end of ends) {
    for (const [how, env] of [['', process.env], [', no unnamed files', { ...process.env, PATH: noLn }]]) {
      if (end.unnamedOnly && how) continue;
      for (const there of end.noFileThere ? [false] : [false, true]) {
        const out = `out-${jobs.length}.wav`;
        const what = `runner: ${end.what}${how}${there ? ', over a file' : ''}`;
        jobs.push(async () => {
          if (there) fs.writeFileSync(path.join(work, out), 'the file that was there');
          const t0 = Date.now();
          const r = await runRunner([...end.args, '--out', out], {
            env, started: (child) => end.signal && setTimeout(() => child.kill(end.signal), 1500) });
          const ms = Date.now() - t0;
          const kept = there ? fs.readFileSync(path.join(work, out), 'utf8') === 'the file that was there'
            : !fs.existsSync(path.join(work, out));
          check(r.code === end.code && kept, `${what}: exit code ${end.code}, ${out} ${there ? 'as it was' : 'not made'}`,
            `${r.code}, ${kept ? 'as it was' : 'changed'}; ${r.stderr}`);
          if (end.says) check(r.stderr.trim().split('\n').at(-1) === end.says.replace('OUT', out), `${what}: says so in one line`, r.stderr);
          check(ms < 15000, `${what}: ends at once`, `${ms} ms`);
        });
      }
    }
  }
  await pool(jobs, 4);
  check(leftovers().length === 0, 'runner: the ends leave no file beside the outputs', leftovers().join(' '));

  // A worker that fails outside the program (its module cannot be
  // compiled): one line, exit code 1.
  const copy = path.join(work, 'broken-runner');
  fs.cpSync(web, copy, { recursive: true, filter: (f) => !f.includes('screenshots') });
  fs.writeFileSync(path.join(copy, 'wasm', 'ostrel_binary_v.wasm'), 'not a WebAssembly module');
  const broken = await new Promise((resolve) => execFile('node', [path.join(copy, 'semhost-web.mjs'), 'render',
    'ostrel_binary_v.sem', '--formula', 'xor', '--a', 'sine:1', '--b', 'sine:2', '--out', 'broken.wav'], { cwd: work },
  (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stderr })));
  check(broken.code === 1 && broken.stderr.trim().split('\n').length === 1 && broken.stderr.startsWith('semhost: internal error: ') &&
    !fs.existsSync(path.join(work, 'broken.wav')), 'runner: a worker that fails is one line and exit code 1', broken.stderr);
}

// ---- every example of the runner's help runs as printed, from the top of
// the tree
{
  const examples = [];
  for (const command of ['info', 'eval', 'table', 'render', 'validate']) {
    const help = await runRunner([command, '--help']);
    for (const line of help.stdout.split('\n').join('\n').replace(/\\\n\s+/g, '').split('\n'))
      if (line.startsWith('example: ')) examples.push(line.slice(9));
  }
  check(examples.length >= 6, 'the runner\'s help has examples', String(examples.length));
  for (const line of examples) {
    const words = line.split(/\s+/);
    const r = await new Promise((resolve) => execFile(words[0], words.slice(1), { cwd: top },
      (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stderr })));
    check(words[0] === 'node' && r.code === 0, `the example runs as printed: ${line}`, r.stderr);
  }
}

// ---- the target's arithmetic: IEEE single precision, round to nearest,
// gradual underflow, with no mode to set (framework/FloatModeGuard.h).
{
  const p = await program('ostrel_binary_v');
  const expected = [0x000CCCCD, 0x00000064, 0x3F800000, 0x3F800001, 0xBEAAAAAB];
  expected.forEach((want, k) => {
    const got = p.exports.webArithmetic(k) >>> 0;
    check(got === want, `arithmetic ${k}`, `0x${got.toString(16)} where 0x${want.toString(16)}`);
  });
}

for (const line of failures) console.log(line);
console.log(`runner-vs-native: ${renders} renders (${renderSeconds.toFixed(1)} s), ${texts} tables, evals, infos and faults`);
console.log(`runner-vs-native: ${passed} passed, ${failed} failed`);
process.exitCode = failed ? 1 : 0;
