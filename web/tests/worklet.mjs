// The playground's audio worklet (web/site/js/worklet.mjs) under Node.js,
// with the few globals an AudioWorkletGlobalScope gives: its process routine
// allocates nothing per render quantum (the young heap, made too large to be
// collected during the run, grows by no more than the reports' messages),
// it plays what the module computes, and it keeps doing so when the
// program's memory grows (its views are made again).
//
//   node web/tests/worklet.mjs        (after make playground)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { PerformanceObserver } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

const flags = ['--expose-gc', '--min-semi-space-size=64', '--max-semi-space-size=64'];
if (!flags.every((f) => process.execArgv.includes(f))) {
  const r = spawnSync(process.execPath, [...flags, fileURLToPath(import.meta.url)], { stdio: 'inherit' });
  process.exit(r.status ?? 1);
}

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
let passed = 0, failed = 0;
function check(ok, what, detail = '') {
  if (ok) { ++passed; return; }
  ++failed;
  console.log(`FAIL ${what}${detail ? `: ${detail}` : ''}`);
}

// The scope of an audio worklet: the processor's base with its port, the
// registry and the context's rate. Reports come back at once, as the page
// hands them back.
let Processor = null;
globalThis.sampleRate = 48000;
globalThis.registerProcessor = (name, cls) => { Processor = cls; };
const reports = [];
globalThis.AudioWorkletProcessor = class {
  constructor() {
    this.port = {
      onmessage: null,
      postMessage: (m) => {
        reports.push({ c: m.c[m.c.length - 1], counts: m.counts });
        this.command({ type: 'reuse', a: m.a, b: m.b, c: m.c });
      },
    };
  }
};
await import(path.join(top, 'build/web/js/worklet.mjs'));

const wasm = fs.readFileSync(path.join(top, 'build/web/wasm/ostrel_binary_v.wasm'));
const file = new Float32Array(1000).fill(0.25);
// 0.5 XOR 0.25 in volts: 2^-126 a tenth, 0x000CCCCD, every sample.
const node = new Processor({ processorOptions: { wasm, quantum: 128, setting: [
  { type: 'formula', index: 4 }, { type: 'volume', value: 1 },
  { type: 'source', which: 0, text: 'const:0.5' }, { type: 'file', which: 1, samples: file }] } });
const none = [];
const out = [[new Float32Array(128), new Float32Array(128)]];
const denormal = new Float32Array(new Uint32Array([0x000CCCCD]).buffer)[0];
const quanta = (n) => { for (let i = 0; i < n; ++i) node.process(none, out); };

quanta(1000);  // the reports' buffers made, everything compiled
check(out[0][0][127] === denormal && out[0][1][0] === denormal, 'it plays C as the module computes it', String(out[0][0][127]));

// The heap before and after n quanta, with no collection between.
async function heapGrowth(n) {
  let collections = 0;
  const observer = new PerformanceObserver((list) => { collections += list.getEntries().length; });
  observer.observe({ entryTypes: ['gc'] });
  // A collection drops what optimised code holds weakly, and process() runs
  // unoptimised for a while: it is warmed again after it.
  globalThis.gc();
  await new Promise((resolve) => setTimeout(resolve, 50));
  quanta(5000);
  collections = 0;
  const before = process.memoryUsage().heapUsed;
  quanta(n);
  const grown = process.memoryUsage().heapUsed - before;
  await new Promise((resolve) => setTimeout(resolve, 50));
  observer.disconnect();
  check(collections === 0, 'no collection during a measured run (the measure holds)', String(collections));
  return grown;
}
const n = 20000;
const every = node.reportEvery;
node.reportEvery = Infinity;
const quiet = await heapGrowth(n);
check(quiet < 16 * 1024, `process() allocates nothing per quantum: ${n} quanta grew the heap by ${quiet} bytes`,
  `${(quiet / n).toFixed(1)} bytes a quantum`);
node.reportEvery = every;
const reportsBefore = reports.length;
const withReports = await heapGrowth(n);
const perReport = withReports / (reports.length - reportsBefore);
check(perReport < 1024, `a report allocates its message only: ${perReport.toFixed(0)} bytes`);

// The program's memory grows: the old views are detached, and new ones read C.
node.program.exports.webAlloc(64 << 20);
quanta(200);
check(out[0][0][127] === denormal && reports.at(-1).c === denormal, 'after the memory grew, C is still played and reported',
  `${out[0][0][127]} ${reports.at(-1).c}`);
check(reports.at(-1).counts[2] > 0 && reports.at(-1).counts[0] === 0, 'the counts of C go on', JSON.stringify(reports.at(-1).counts));

console.log(`worklet: ${passed} passed, ${failed} failed`);
process.exitCode = failed ? 1 : 0;
