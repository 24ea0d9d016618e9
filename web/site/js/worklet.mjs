// The audio thread's host: every render quantum it calls the module's
// process routine through the host core (webLiveRun: the sources fill A and
// B, statuses follow them, the block runs), then passes C through the ear
// safety stage to the speakers. The main thread gets A, B and C as computed,
// with the counts of C by class and whether the safety stage acted.
import { loadProgramNow } from './wasm-host.mjs';

const SCOPE = 4096;  // samples kept for the scope and spectrum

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
    this.filled = 0;
    this.acted = 0;       // samples the safety stage changed since the last report
    this.sinceReport = 0;
    this.volume = 0.25;
    // The setting from the start, so that the first quantum already plays it.
    for (const m of setting) this.command(m);
    this.port.onmessage = (e) => this.command(e.data);
  }

  command(m) {
    const x = this.x;
    if (m.type === 'formula') x.webLiveFormula(m.index);
    else if (m.type === 'cap') x.webLiveCap(m.word >>> 0);
    else if (m.type === 'volume') this.volume = m.value;
    else if (m.type === 'source') {
      if (m.samples) this.program.floats(x.webLiveFile(m.which, m.samples.length), m.samples.length).set(m.samples);
      this.program.withStrings([m.samples ? 'file' : m.text], (t) => x.webLiveSource(m.which, t));
    }
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const frames = out[0].length;
    if (!this.ok) return true;
    for (let start = 0; start < frames; start += this.quantum) {
      const n = Math.min(this.quantum, frames - start);
      this.x.webLiveRun(n);
      const views = [0, 1, 2].map((k) => this.program.floats(this.x.webLiveBuffer(k), n));
      // The safety stage: NaN and infinity to 0, then limited to +-1.
      for (let i = 0; i < n; ++i) {
        let v = views[2][i];
        if (!Number.isFinite(v)) { v = 0; ++this.acted; }
        else if (v > 1) { v = 1; ++this.acted; }
        else if (v < -1) { v = -1; ++this.acted; }
        for (const channel of out) channel[start + i] = v * this.volume;
      }
      for (let k = 0; k < 3; ++k) {
        const ring = this.rings[k];
        ring.copyWithin(0, n);
        ring.set(views[k], SCOPE - n);
      }
      this.filled = Math.min(SCOPE, this.filled + n);
      this.sinceReport += n;
    }
    // About 15 reports a second.
    if (this.sinceReport >= sampleRate / 15) {
      const c = new Float64Array(this.program.memory.buffer, this.x.webLiveCounts(), 5);
      this.port.postMessage({ a: this.rings[0].slice(), b: this.rings[1].slice(), c: this.rings[2].slice(),
        counts: Array.from(c), acted: this.acted, frames: this.sinceReport, filled: this.filled,
        rate: sampleRate });
      this.acted = 0;
      this.sinceReport = 0;
    }
    return true;
  }
}

registerProcessor('module-host', ModuleHost);
