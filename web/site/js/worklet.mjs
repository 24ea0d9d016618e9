// The audio thread's host: every render quantum it calls the module's
// process routine through the host core (webLiveRun: the sources fill A and
// B, statuses follow them, the block runs), then passes C through the ear
// safety stage to the speakers. The main thread gets A, B and C as computed,
// with the counts of C by class and whether the safety stage acted.
//
// process() allocates nothing: the views of the program's memory are made
// once, and again only when the memory grows (its buffer is then a new one);
// A, B and C go into rings of fixed size. A file's samples are copied into
// the program's memory once, in the constructor, before the first quantum
// (the page makes a new node for a new file). A report goes out about 15
// times a second, in buffers the page hands back.
import { loadProgramNow } from './wasm-host.mjs';

const SCOPE = 4096;  // samples kept for the scope and spectrum (a power of two)

class ModuleHost extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { wasm, quantum, setting } = options.processorOptions;
    const silent = { write() {}, isTerminal: () => false, openIn() { throw new Error('no files'); },
      openOut() { throw new Error('no files'); } };
    this.program = loadProgramNow(new WebAssembly.Module(wasm), silent);
    this.x = this.program.exports;
    this.quantum = quantum;
    this.ok = this.x.webLiveOpen(sampleRate, quantum) === 1;
    this.rings = [new Float32Array(SCOPE), new Float32Array(SCOPE), new Float32Array(SCOPE)];
    this.at = 0;          // where the rings take their next sample
    this.filled = 0;
    this.spare = [];      // report buffers the page gave back: [a, b, c]
    this.acted = 0;       // samples the safety stage changed since the last report
    this.sinceReport = 0;
    this.reportEvery = Math.round(sampleRate / 15);
    this.volume = 0.25;
    this.memoryBuffer = null;
    this.countsAt = null;
    this.counts = null;
    // The setting from the start, so that the first quantum already plays it.
    for (const m of setting) this.command(m);
    if (this.ok) this.makeViews();
    this.port.onmessage = (e) => this.command(e.data);
  }

  // Views of the block buffers of A, B and C and of the counts of C.
  makeViews() {
    const p = this.program, x = this.x;
    this.memoryBuffer = p.memory.buffer;
    this.a = p.floats(x.webLiveBuffer(0), this.quantum);
    this.b = p.floats(x.webLiveBuffer(1), this.quantum);
    this.c = p.floats(x.webLiveBuffer(2), this.quantum);
    this.counts = this.countsAt === null ? null : new Float64Array(this.memoryBuffer, this.countsAt, 5);
  }

  command(m) {
    const x = this.x;
    if (m.type === 'formula') x.webLiveFormula(m.index);
    else if (m.type === 'cap') x.webLiveCap(m.word >>> 0);
    else if (m.type === 'volume') this.volume = m.value;
    else if (m.type === 'reuse') this.spare.push([m.a, m.b, m.c]);
    else if (m.type === 'file') {
      this.program.floats(x.webLiveFile(m.which, m.samples.length), m.samples.length).set(m.samples);
      this.program.withStrings(['file'], (t) => x.webLiveSource(m.which, t));
    } else if (m.type === 'source') {
      this.program.withStrings([m.text], (t) => x.webLiveSource(m.which, t));
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const frames = out[0].length;
    if (!this.ok) return true;
    const [ra, rb, rc] = this.rings;
    for (let start = 0; start < frames; start += this.quantum) {
      const n = Math.min(this.quantum, frames - start);
      this.x.webLiveRun(n);
      if (this.program.memory.buffer !== this.memoryBuffer) this.makeViews();
      const a = this.a, b = this.b, c = this.c;
      let at = this.at;
      for (let i = 0; i < n; ++i) {
        // The safety stage: NaN and infinity to 0, then limited to +-1.
        let v = c[i];
        if (!Number.isFinite(v)) { v = 0; ++this.acted; }
        else if (v > 1) { v = 1; ++this.acted; }
        else if (v < -1) { v = -1; ++this.acted; }
        v *= this.volume;
        for (let k = 0; k < out.length; ++k) out[k][start + i] = v;
        ra[at] = a[i];
        rb[at] = b[i];
        rc[at] = c[i];
        at = (at + 1) & (SCOPE - 1);
      }
      this.at = at;
      this.filled = Math.min(SCOPE, this.filled + n);
      this.sinceReport += n;
    }
    if (this.sinceReport >= this.reportEvery) this.report();
    return true;
  }

  // A, B and C of the rings in time order, the counts of C since the last
  // report, and what the safety stage did.
  report() {
    const set = this.spare.pop() ?? [new Float32Array(SCOPE), new Float32Array(SCOPE), new Float32Array(SCOPE)];
    for (let k = 0; k < 3; ++k) {
      const ring = this.rings[k], to = set[k];
      for (let i = 0, j = this.at; i < SCOPE; ++i, j = (j + 1) & (SCOPE - 1)) to[i] = ring[j];
    }
    // The counts since the last call, always at the same place.
    this.countsAt = this.x.webLiveCounts();
    if (this.program.memory.buffer !== this.memoryBuffer || this.counts === null) this.makeViews();
    const c = this.counts;
    this.port.postMessage({ a: set[0], b: set[1], c: set[2], counts: [c[0], c[1], c[2], c[3], c[4]],
      acted: this.acted, frames: this.sinceReport, filled: this.filled, rate: sampleRate },
    [set[0].buffer, set[1].buffer, set[2].buffer]);
    this.acted = 0;
    this.sinceReport = 0;
  }
}

registerProcessor('module-host', ModuleHost);
