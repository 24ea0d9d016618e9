// The playground page: picks one of the nine modules' WebAssembly programs,
// builds its controls from what the module describes (getModuleProperties,
// describePin), and drives it: voltage modules live through an audio
// worklet and offline through semhost render; value and GUI-only modules
// through the host core's Evaluator, with semhost's trace on request. The
// whole setting lives in the address, so a link reproduces it.
import { loadProgram, memoryIo, runCommand } from './wasm-host.mjs';
import { drawScope, drawSpectrum } from './scope.mjs';
import { fillGrid, floatClassOf } from './bits.mjs';

const $ = (id) => document.getElementById(id);
const QUANTUM = 128;
const modules = new Map();   // file name without .sem -> {bytes, program, info}
let current = null;          // the module shown
const files = new Map();     // file name -> {bytes (as semhost reads them), samples (channel 1), rate}

// ---- the setting, as the address holds it
const defaults = { m: 'ostrel_binary_v', f: '4', cap: '10', a: 'sine:220:0.5', b: 'sine:330:0.5',
  s: '2', r: '48000', n: '256', va: '', vb: '' };
const setting = { ...defaults };
function readAddress() {
  const q = new URLSearchParams(location.search);
  for (const k of Object.keys(defaults)) if (q.has(k)) setting[k] = q.get(k);
}

// Whether the setting takes v for key: a value the controls show, the audio
// plays and the command prints alike (va and vb for the module of setting.m).
const decimal = (v) => /^(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?$/.test(v);
const whole = (v, max) => /^[1-9]\d*$/.test(v) && Number(v) <= max;
function takes(key, v) {
  const program = modules.get(setting.m)?.program ?? modules.values().next().value.program;
  switch (key) {
    case 'm': return modules.has(v);
    case 'f': return /^(?:\d|1[0-5])$/.test(v);
    case 'cap': return program.parseValue(v, 'Float') !== null;
    case 'a': case 'b': return sourceProblem(v) === '';
    case 's': return decimal(v) && Number(v) > 0 && Number(v) <= 600;
    case 'r': return whole(v, 768000);
    case 'n': return whole(v, 65536);
    case 'va': case 'vb': return v === '' || program.parseValue(v, modules.get(setting.m).info.valueType) !== null;
    default: return false;
  }
}
// A link's values that the setting does not take fall back to the defaults,
// the module's first: the others are read for it.
function checkAddress() {
  for (const k of Object.keys(defaults)) if (setting[k] !== defaults[k] && !takes(k, setting[k])) setting[k] = defaults[k];
}

// Marks a field the page does not take as it is (aria-invalid), with the
// reason in its message element; an empty reason clears both.
function fieldProblem(fields, box, message) {
  for (const [el, bad] of fields) {
    if (bad && message) el.setAttribute('aria-invalid', 'true');
    else el.removeAttribute('aria-invalid');
  }
  $(box).textContent = message;
}
function writeAddress() {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(setting)) if (v !== '' && v !== defaults[k]) q.set(k, v);
  const query = q.toString();
  history.replaceState(null, '', query ? `?${query}` : location.pathname);
}

// ---- loading
async function loadModules() {
  const names = await (await fetch('wasm/modules.json')).json();
  await Promise.all(names.map(async (name) => {
    const bytes = await (await fetch(`wasm/${name}.wasm`)).arrayBuffer();
    const program = await loadProgram(bytes, memoryIo());
    modules.set(name, { bytes, program, info: program.module() });
  }));
  const select = $('module');
  for (const name of names) {
    const { info } = modules.get(name);
    const option = new Option(`${info.name} (${name}.sem)`, name);
    select.append(option);
  }
}

function showModule(name) {
  if (!modules.has(name)) name = defaults.m;
  setting.m = name;
  stopAudio();
  current = modules.get(name);
  const info = current.info;
  $('module').value = name;
  $('module-about').textContent = info.about;
  const formula = $('formula');
  formula.replaceChildren(...info.pins[info.formula].list.map((label, k) =>
    new Option(`${k}: ${label.trim()}`, String(k))));
  if (!takes('f', setting.f)) setting.f = defaults.f;
  formula.value = setting.f;
  $('cap-field').hidden = info.cap < 0;
  $('cap').value = setting.cap;
  fieldProblem([[$('cap'), false]], 'cap-error', '');
  const rows = info.pins.map((p) => {
    const tr = document.createElement('tr');
    for (const v of [p.index, p.dsp >= 0 ? p.dsp : 'GUI only', p.name, p.direction, p.datatype, p.default ?? '-']) {
      const td = document.createElement('td');
      td.textContent = v;
      tr.append(td);
    }
    return tr;
  });
  $('pins').tBodies[0].replaceChildren(...rows);
  const voltage = info.family === 'voltage';
  $('voltage-view').hidden = !voltage;
  $('value-view').hidden = voltage;
  if (voltage) showVoltage(); else showValues();
  writeAddress();
}

// ---- voltage modules: sources
const KINDS = ['sine', 'saw', 'square', 'noise', 'const', 'file'];
function parseSourceText(text) {
  const parts = text.split(':');
  const kind = KINDS.includes(parts[0]) ? parts[0] : 'file';
  if (kind === 'file') return { kind, name: parts[0] === 'file' ? parts.slice(1).join(':') : text };
  if (kind === 'noise') return { kind, level: parts[1] ?? '1' };
  if (kind === 'const') return { kind, level: parts.slice(1).join(':') || '0' };
  return { kind, hz: parts[1] ?? '220', level: parts[2] ?? '1' };
}
function sourceText(s) {
  if (s.kind === 'file') return `file:${s.name ?? ''}`;
  if (s.kind === 'noise') return `noise:${s.level}`;
  if (s.kind === 'const') return `const:${s.level}`;
  return `${s.kind}:${s.hz}:${s.level}`;
}
// What semhost's command line gets for a source: a file by its name, a file
// the browser decoded by the name of its decoding.
const semhostSource = (text) => (text.startsWith('file:') ? semhostFile(text.slice(5)) : text);
const semhostFile = (name) => files.get(name)?.decoded ?? name;
// Why semhost refuses a source's text, or '' (a file is named, not checked:
// the page writes it file:NAME).
function sourceProblem(text) {
  if (text.startsWith('file:')) return '';
  const program = modules.get(setting.m)?.program ?? modules.values().next().value.program;
  return program.withStrings([text], (t) => program.string(program.exports.webCheckSource(t)));
}

function buildSource(which) {
  const box = $(`source-${which}`);
  const legend = box.querySelector('legend');
  box.replaceChildren(legend);
  const s = parseSourceText(setting[which]);
  const id = (k) => `${which}-${k}`;
  const row = document.createElement('div');
  row.className = 'row';
  row.innerHTML = `<label for="${id('kind')}">Source</label>
    <select id="${id('kind')}">${KINDS.map((k) => `<option value="${k}">${k === 'file' ? 'audio file' : k}</option>`).join('')}</select>
    <span class="hz"><label for="${id('hz')}">Frequency (Hz)</label>
    <input id="${id('hz')}" type="number" min="0" step="any" size="7"></span>
    <span class="level"><label for="${id('level')}"></label>
    <input id="${id('level')}" type="text" inputmode="decimal" size="10"></span>`;
  box.append(row);
  const problem = document.createElement('p');
  problem.id = id('error');
  problem.className = 'error';
  problem.setAttribute('aria-live', 'polite');
  box.append(problem);
  const drop = document.createElement('div');
  drop.className = 'drop';
  drop.innerHTML = `<label for="${id('file')}">Audio file</label>
    <input id="${id('file')}" type="file" accept="audio/*,.wav">
    <span id="${id('file-name')}" role="status" aria-live="polite"></span>
    <button id="${id('save')}" type="button" hidden>Save the decoding as WAV</button>
    <div class="note">or drop a file here; WAV files are read bit for bit, other formats as the browser decodes them</div>`;
  box.append(drop);
  const kind = $(id('kind')), hz = $(id('hz')), level = $(id('level')), file = $(id('file'));
  for (const el of [hz, level]) el.setAttribute('aria-describedby', id('error'));
  const show = () => {
    const k = kind.value;
    row.querySelector('.hz').hidden = !['sine', 'saw', 'square'].includes(k);
    row.querySelector('.level').hidden = k === 'file';
    row.querySelector(`label[for="${id('level')}"]`).textContent = k === 'const' ? 'Value' : 'Level';
    drop.hidden = k !== 'file';
    const name = parseSourceText(setting[which]).name;
    $(id('file-name')).textContent = k !== 'file' ? '' : !name ? 'no file chosen'
      : files.has(name) ? `${name}: ${describeFile(files.get(name))}` : `${name}: pick or drop this file again`;
    $(id('save')).hidden = k !== 'file' || !files.get(name)?.decoded;
  };
  kind.value = s.kind;
  hz.value = s.hz ?? '220';
  level.value = s.level ?? (s.kind === 'const' ? '0' : '0.5');
  const changed = () => {
    const next = { kind: kind.value, hz: hz.value.trim(), level: level.value.trim(), name: parseSourceText(setting[which]).name };
    if (next.kind === 'const' && s.kind !== 'const' && kind === document.activeElement) level.value = next.level = '0.25';
    // A frequency or level semhost refuses is said so, and the source plays
    // on as it was; each field is tried with a value semhost takes for the
    // other, to mark the one at fault.
    const problem = sourceProblem(sourceText(next));
    fieldProblem([[hz, sourceProblem(sourceText({ ...next, level: '1' })) !== ''],
      [level, sourceProblem(sourceText({ ...next, hz: '1' })) !== '']], id('error'),
    problem && `${problem}. Input ${which.toUpperCase()} stays ${semhostSource(setting[which])}.`);
    if (problem) return;
    setting[which] = sourceText(next);
    show();
    writeAddress();
    sendSource(which);
    updateCommand();
  };
  for (const el of [kind, hz, level]) el.addEventListener('change', changed);
  const take = async (f) => {
    if (!f) return;
    try {
      await addFile(f);
    } catch (e) {
      $(id('file-name')).textContent = `${f.name}: this browser cannot decode it (${e.message})`;
      return;
    }
    fieldProblem([[hz, false], [level, false]], id('error'), '');
    setting[which] = `file:${f.name}`;
    show();
    writeAddress();
    sendSource(which);
    updateCommand();
  };
  file.addEventListener('change', () => take(file.files[0]));
  $(id('save')).addEventListener('click', () => {
    const f = files.get(parseSourceText(setting[which]).name);
    if (f?.decoded) download(f.bytes, f.decoded);
  });
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => { e.preventDefault(); drop.classList.remove('over'); take(e.dataTransfer.files[0]); });
  box.addEventListener('dragover', (e) => e.preventDefault());
  box.addEventListener('drop', (e) => { e.preventDefault(); if (e.target === box || !drop.contains(e.target)) { kind.value = 'file'; take(e.dataTransfer.files[0]); } });
  show();
}

function describeFile(f) {
  const channels = `${f.channels} channel${f.channels === 1 ? '' : 's'}`;
  const seconds = `${(f.frames / f.rate).toFixed(2)} s`;
  return f.decoded ? `decoded by this browser to ${channels} at ${f.rate} Hz (resampled from the file's own rate), ${seconds}`
    : `${channels}, ${f.rate} Hz, ${seconds}`;
}

// A WAV file semhost reads is kept as it is (it reads it bit for bit). Any
// other file is decoded by the browser, which resamples it to its context's
// rate, DECODE_RATE, and kept as a 32-bit float WAV of what it decoded,
// named apart (decoded): that is what plays and renders.
const DECODE_RATE = 48000;
async function addFile(f) {
  const bytes = new Uint8Array(await f.arrayBuffer());
  const wav = readWavInfo(bytes);
  if (wav) {
    files.set(f.name, { bytes, ...wav });
    return;
  }
  const ctx = new OfflineAudioContext(1, 1, DECODE_RATE);
  const decoded = await ctx.decodeAudioData(bytes.buffer.slice(0));
  const channels = [...Array(decoded.numberOfChannels).keys()].map((c) => decoded.getChannelData(c));
  files.set(f.name, { bytes: floatWav(channels, decoded.sampleRate), samples: channels[0],
    decoded: `${f.name.replace(/\.[^.]*$/, '')}-decoded.wav`,
    rate: decoded.sampleRate, channels: channels.length, frames: decoded.length });
}

// A WAV file as semhost reads it (the program's own reader), with channel 1
// for the live stream; null when semhost cannot read it.
function readWavInfo(bytes) {
  const program = current.program;
  program.io = memoryIo(new Map([['in.wav', bytes]]));
  const info = program.withStrings(['in.wav'], (p) => JSON.parse(program.string(program.exports.webReadAudio(p))));
  if (info.error) return null;
  const samples = program.floats(program.exports.webAudioSamples(), info.frames).slice();
  return { samples, rate: info.rate, channels: info.channels, frames: info.frames };
}

// Decoded samples as a plain 32-bit float WAV, for semhost to read.
function floatWav(channels, rate) {
  const frames = channels[0].length, n = channels.length;
  const out = new DataView(new ArrayBuffer(44 + 4 * frames * n));
  const tag = (at, s) => [...s].forEach((ch, k) => out.setUint8(at + k, ch.charCodeAt(0)));
  tag(0, 'RIFF'); out.setUint32(4, 36 + 4 * frames * n, true); tag(8, 'WAVEfmt ');
  out.setUint32(16, 16, true); out.setUint16(20, 3, true); out.setUint16(22, n, true);
  out.setUint32(24, rate, true); out.setUint32(28, rate * 4 * n, true); out.setUint16(32, 4 * n, true);
  out.setUint16(34, 32, true); tag(36, 'data'); out.setUint32(40, 4 * frames * n, true);
  for (let i = 0; i < frames; ++i) for (let c = 0; c < n; ++c) out.setFloat32(44 + 4 * (i * n + c), channels[c][i], true);
  return new Uint8Array(out.buffer);
}

// ---- voltage modules: live audio
let audio = null;   // {ctx, node}
let counts = [0, 0, 0, 0, 0];
let safetyUntil = 0;
let lastReport = null;

// The message that sets source A or B in the worklet: a file's samples go
// only to a new node, which copies them before its first quantum.
function sourceMessage(which) {
  const text = setting[which];
  const k = which === 'a' ? 0 : 1;
  if (!text.startsWith('file:')) return { type: 'source', which: k, text };
  const f = files.get(text.slice(5));
  return { type: 'file', which: k, samples: f ? f.samples : new Float32Array(0) };
}

function sendSource(which) {
  if (!audio) return;
  const m = sourceMessage(which);
  if (m.type === 'file') renewNode();
  else audio.node.port.postMessage(m);
}

// A worklet node that plays the setting as it is.
function makeNode(ctx) {
  const start = [{ type: 'formula', index: Number(setting.f) }, { type: 'volume', value: Number($('volume').value) },
    sourceMessage('a'), sourceMessage('b')];
  if (current.info.cap >= 0) start.push({ type: 'cap', word: current.program.parseValue(setting.cap, 'Float') });
  const node = new AudioWorkletNode(ctx, 'module-host', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
    processorOptions: { wasm: current.bytes.slice(0), quantum: QUANTUM, setting: start },
  });
  node.port.onmessage = (e) => report(e.data);
  node.connect(ctx.destination);
  return node;
}

function renewNode() {
  const old = audio.node;
  audio.node = makeNode(audio.ctx);
  old.disconnect();
  old.port.close();
}

async function startAudio() {
  const ctx = new AudioContext({ latencyHint: 'interactive' });
  await ctx.audioWorklet.addModule('js/worklet.mjs');
  audio = { ctx, node: null };
  audio.node = makeNode(ctx);
  await ctx.resume();
  $('audio').textContent = 'Stop audio';
  $('audio').setAttribute('aria-pressed', 'true');
}

// Stops the audio; the safety stage, which nothing passes any more, is idle.
function stopAudio() {
  if (audio) audio.ctx.close();
  audio = null;
  $('audio').textContent = 'Start audio';
  $('audio').setAttribute('aria-pressed', 'false');
  safetyUntil = 0;
  $('safety').classList.remove('acting');
  $('safety').textContent = 'Ear safety: idle';
  $('safety-detail').textContent = '';
}

// A report of the worklet; the one before goes back to it, for its next.
function report(r) {
  const before = lastReport;
  lastReport = r;
  if (before && audio) audio.node.port.postMessage({ type: 'reuse', a: before.a, b: before.b, c: before.c },
    [before.a.buffer, before.b.buffer, before.c.buffer]);
  r.counts.forEach((n, k) => { counts[k] += n; });
  showCounts();
  // The live region says only when the stage starts and stops acting; what
  // it changed is beside it, out of the region.
  const safety = $('safety');
  if (r.acted > 0) safetyUntil = performance.now() + 1000;
  const acting = performance.now() < safetyUntil;
  safety.classList.toggle('acting', acting);
  const state = acting ? 'Ear safety: acting' : 'Ear safety: idle';
  if (safety.textContent !== state) safety.textContent = state;
  if (r.acted > 0) $('safety-detail').textContent = `${r.acted} of the last ${r.frames} samples changed`;
  else if (!acting) $('safety-detail').textContent = '';
  if (!$('freeze').checked) drawViews(r);
}

function drawViews(r) {
  const ms = Math.min(40, Math.max(1, Number($('scope-ms').value) || 10));
  const summary = drawScope($('scope'), r, ms);
  $('scope').setAttribute('aria-label', `Scope of A, B and C, ${ms} ms. ${summary}`);
  drawSpectrum($('spectrum'), r.c, r.rate);
}

function showCounts() {
  ['normal', 'zero', 'denormal', 'infinite', 'nan'].forEach((name, k) => {
    $(`count-${name}`).textContent = String(counts[k]);
  });
}

// ---- voltage modules: offline render through semhost render
function renderArgs() {
  const args = ['render', `${current.info.file}`, '--formula', setting.f, '--a', semhostSource(setting.a),
    '--b', semhostSource(setting.b)];
  if (current.info.cap >= 0) args.push('--cap', setting.cap);
  // A file sets the rate.
  const fromFile = [setting.a, setting.b].some((t) => t.startsWith('file:'));
  args.push('--seconds', setting.s, ...(fromFile ? [] : ['--rate', setting.r]), '--block', setting.n, '--out', outName());
  return args;
}
function outName() {
  return `${current.info.file.replace(/\.sem$/, '')}-${setting.f}.wav`;
}
function shellWord(s) {
  return /^[A-Za-z0-9._\/+:,@%=-]+$/.test(s) ? s : `'${s.replace(/'/g, `'\\''`)}'`;
}
// The command the download equals, and what it is run on: for a file the
// browser decoded, its decoding, which the page saves on request.
function updateCommand() {
  if (!current || current.info.family !== 'voltage') return;
  const args = renderArgs();
  args[1] = `build/native/plugins/${args[1]}`;
  $('render-command').textContent = `build/native/tools/semhost/semhost ${args.map(shellWord).join(' ')}`;
  const decoded = ['a', 'b'].map((w) => [w.toUpperCase(), parseSourceText(setting[w])])
    .filter(([, s]) => s.kind === 'file' && files.get(s.name)?.decoded);
  $('render-note').textContent = decoded.length === 0
    ? 'The download is the true render, 32-bit float, bit for bit what this command gives:'
    : decoded.map(([w, s]) => `Input ${w} is ${s.name} as this browser decoded it (32-bit float at ` +
        `${files.get(s.name).rate} Hz), not the file itself: no native command reproduces this download from ` +
        `${s.name}, since semhost decodes a file in its own way, at the file's own rate. `).join('') +
      'The download is the true render of the decoding, bit for bit what this command gives on ' +
      `${decoded.map(([, s]) => files.get(s.name).decoded).join(' and ')}, which "Save the decoding as WAV" saves:`;
}

function download(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'audio/wav' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

let worker = null, jobs = 0;
function runInWorker(argv, out, onProgress) {
  worker ??= new Worker('js/render-worker.mjs', { type: 'module' });
  const id = ++jobs;
  const needed = [setting.a, setting.b].filter((t) => t.startsWith('file:')).map((t) => t.slice(5));
  const given = needed.filter((n) => files.has(n)).map((n) => [semhostFile(n), files.get(n).bytes]);
  return new Promise((resolve) => {
    const listen = (e) => {
      if (e.data.id !== id) return;
      if (e.data.progress) { onProgress(e.data.progress); return; }
      worker.removeEventListener('message', listen);
      resolve(e.data);
    };
    worker.addEventListener('message', listen);
    worker.postMessage({ id, wasmUrl: new URL(`../wasm/${setting.m}.wasm`, import.meta.url).href, argv, files: given, out });
  });
}

async function render() {
  const button = $('render');
  button.disabled = true;
  const output = $('render-output');
  output.textContent = 'rendering…';
  const result = await runInWorker(['semhost', ...renderArgs()], outName(), (p) => { output.textContent = p; });
  output.textContent = (result.stdout + result.stderr).trim();
  button.disabled = false;
  if (result.code === 0 && result.data) download(result.data, outName());
}

function showVoltage() {
  buildSource('a');
  buildSource('b');
  $('seconds').value = setting.s;
  $('rate').value = setting.r;
  $('block').value = setting.n;
  fieldProblem([[$('seconds'), false], [$('rate'), false], [$('block'), false]], 'render-error', '');
  counts = [0, 0, 0, 0, 0];
  showCounts();
  updateCommand();
}

// ---- value and GUI-only modules
function showValues() {
  const info = current.info;
  const type = info.valueType;
  const examples = { Int: ['5', '3'], Float: ['1.0', '2.0'], Bool: ['1', '0'] }[type] ?? ['0', '0'];
  if (setting.va === '') setting.va = examples[0];
  if (setting.vb === '') setting.vb = examples[1];
  $('value-a').value = setting.va;
  $('value-b').value = setting.vb;
  $('value-syntax').textContent = {
    Int: 'Integers in decimal or 0x hex, any 32-bit pattern.',
    Float: 'Floats as decimals, hex floats (0x1.8p-3) or a raw pattern bits:0x3F800000.',
    Bool: 'Booleans as 0, 1, true or false.',
  }[type] ?? '';
  $('value-side').textContent = info.family === 'GUI-only'
    ? 'This module computes on its GUI side: A and B are written to its GUI pins, and C is what the module writes back.'
    : 'This module computes in the audio engine: A and B reach it as pin events, and C is what it announces.';
  $('trace-box').hidden = false;
  $('trace-output').hidden = true;
  $('trace').setAttribute('aria-expanded', 'false');
  evaluate();
}

function evaluate() {
  const { program, info } = current;
  const type = info.valueType;
  const a = program.parseValue($('value-a').value.trim(), type);
  const b = program.parseValue($('value-b').value.trim(), type);
  const bad = a === null ? 'A' : b === null ? 'B' : null;
  fieldProblem([[$('value-a'), a === null], [$('value-b'), b === null]], 'value-error',
    bad ? `${bad}: not a${type === 'Int' ? 'n' : ''} ${type} value` : '');
  if (bad) return;
  const k = Number(setting.f);
  const c = program.exports.webEvaluate(k, a, b) >>> 0;
  for (const [name, word] of [['a', a], ['b', b], ['c', c]]) {
    fillGrid($(`grid-${name}`), word, type, name.toUpperCase());
    $(`show-${name}`).textContent = program.showValue(word, type);
  }
  const labels = info.pins[info.formula].list;
  const table = $('formula-table');
  if (type === 'Bool') {
    const words = program.words(program.exports.webTable(a, b), 64);
    table.tHead.innerHTML = '<tr><th scope="col">#</th><th scope="col">Formula</th><th scope="col">a=0, b=0</th><th scope="col">a=0, b=1</th><th scope="col">a=1, b=0</th><th scope="col">a=1, b=1</th></tr>';
    table.tBodies[0].replaceChildren(...labels.map((label, f) => row(f, label, [0, 1, 2, 3].map((x) => String(words[4 * f + x])))));
  } else {
    const words = program.words(program.exports.webTable(a, b), 16);
    table.tHead.innerHTML = '<tr><th scope="col">#</th><th scope="col">Formula</th><th scope="col">C</th><th scope="col">Bits</th></tr>';
    table.tBodies[0].replaceChildren(...labels.map((label, f) => {
      const w = words[f] >>> 0;
      return row(f, label, [program.showValue(w, type), w.toString(2).padStart(32, '0').replace(/(.{8})(?!$)/g, '$1 ')]);
    }));
  }
  function row(f, label, cells) {
    const tr = document.createElement('tr');
    if (f === k) tr.className = 'current';
    tr.innerHTML = `<td>${f}</td><td>${label.trim().replace(/&/g, '&amp;').replace(/</g, '&lt;')}</td>`;
    for (const text of cells) {
      const td = document.createElement('td');
      td.className = 'word';
      td.textContent = text;
      tr.append(td);
    }
    return tr;
  }
  if (!$('trace-output').hidden) showTrace();
}

// semhost eval --trace, as the native semhost prints it.
async function showTrace() {
  const { bytes, info } = current;
  const io = memoryIo();
  await runCommand(bytes, io, ['semhost', 'eval', info.file, '--formula', setting.f, '--a', $('value-a').value.trim(),
    '--b', $('value-b').value.trim(), '--trace']);
  $('trace-output').textContent = `$ semhost eval ${info.file} --formula ${setting.f} --a ${$('value-a').value.trim()} --b ${$('value-b').value.trim()} --trace\n${io.take(1)}${io.take(2)}`;
}

// ---- wiring
function wire() {
  $('module').addEventListener('change', () => {
    setting.f = defaults.f; setting.va = ''; setting.vb = '';
    showModule($('module').value);
  });
  $('formula').addEventListener('change', () => {
    setting.f = $('formula').value;
    writeAddress();
    if (current.info.family === 'voltage') {
      audio?.node.port.postMessage({ type: 'formula', index: Number(setting.f) });
      updateCommand();
    } else {
      evaluate();
    }
  });
  $('cap').addEventListener('change', () => {
    const text = $('cap').value.trim();
    const word = current.program.parseValue(text, 'Float');
    fieldProblem([[$('cap'), true]], 'cap-error', word !== null ? ''
      : `Cap: '${text}' is no float (a decimal, a hex float or bits:0xXXXXXXXX); Cap stays ${setting.cap} V.`);
    if (word === null) return;
    setting.cap = text;
    writeAddress();
    audio?.node.port.postMessage({ type: 'cap', word });
    updateCommand();
  });
  $('audio').addEventListener('click', async () => {
    if (audio) stopAudio();
    else {
      try { await startAudio(); } catch (e) { stopAudio(); $('safety').textContent = `Audio could not start: ${e.message}`; }
    }
  });
  $('volume').addEventListener('input', () => audio?.node.port.postMessage({ type: 'volume', value: Number($('volume').value) }));
  $('freeze').addEventListener('change', () => { if (!$('freeze').checked && lastReport) drawViews(lastReport); });
  $('scope-ms').addEventListener('change', () => lastReport && drawViews(lastReport));
  $('counts-reset').addEventListener('click', () => { counts = [0, 0, 0, 0, 0]; showCounts(); });
  const renderFields = [['seconds', 's', 'Seconds: give a length above 0 and at most 600'],
    ['rate', 'r', 'Rate: give a whole number of Hz from 1 to 768000'],
    ['block', 'n', 'Block: give a whole number of samples from 1 to 65536']];
  for (const [id, key] of renderFields) {
    $(id).addEventListener('change', () => {
      const text = $(id).value.trim();
      const wrong = renderFields.filter(([other]) => other === id ? !takes(key, text) : $(other).getAttribute('aria-invalid'));
      fieldProblem(renderFields.map(([other]) => [$(other), wrong.some(([w]) => w === other)]), 'render-error',
        wrong.map(([, k, message]) => `${message}; it stays ${setting[k]}.`).join(' '));
      if (!takes(key, text)) return;
      setting[key] = text;
      writeAddress();
      updateCommand();
    });
  }
  $('render').addEventListener('click', render);
  for (const [id, key] of [['value-a', 'va'], ['value-b', 'vb']]) {
    $(id).addEventListener('input', () => { setting[key] = $(id).value.trim(); writeAddress(); evaluate(); });
  }
  $('trace').addEventListener('click', () => {
    const out = $('trace-output');
    out.hidden = !out.hidden;
    $('trace').setAttribute('aria-expanded', String(!out.hidden));
    $('trace').textContent = out.hidden ? 'Show the host calls' : 'Hide the host calls';
    if (!out.hidden) showTrace();
  });
  $('share').addEventListener('click', async () => {
    writeAddress();
    try {
      await navigator.clipboard.writeText(location.href);
      $('share-status').textContent = 'Link copied.';
    } catch {
      $('share-status').textContent = `Link: ${location.href}`;
    }
  });
}

async function start() {
  readAddress();
  wire();
  try {
    await loadModules();
  } catch (e) {
    $('load-status').textContent = `The modules could not be loaded: ${e.message}`;
    return;
  }
  $('load-status').textContent = '';
  checkAddress();
  showModule(setting.m);
  document.body.dataset.ready = 'true';
}

start();
