// The playground in a real browser: Debian's chromium, driven by
// playwright-core (web/node_modules, installed by tools/setup-machine.sh),
// loads the page from serve.mjs on this machine and uses it as a person
// does: picks modules and formulas, starts and stops audio, reads the scope
// and the counts, renders and downloads (compared bit for bit with the
// native semhost's render of the command the page shows), follows a shared
// link, types values, shows the host calls, works the controls from the
// keyboard, and looks at the page at phone width. One screenshot per view
// goes to build/web/screenshots/; the cost of a module per render quantum is
// measured in the page.
//
//   node web/tests/browser.mjs        (after make native playground)
// CHROMIUM names the browser (default: chromium on PATH).
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const web = path.join(top, 'build/web');
const shots = path.join(web, 'screenshots');
const native = path.join(top, 'build/native/tools/semhost/semhost');
const plugins = path.join(top, 'build/native/plugins');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'playground-browser-'));

let playwright;
try {
  playwright = await import(path.join(top, 'web/node_modules/playwright-core/index.mjs'));
} catch {
  console.error('browser test: playwright-core is missing from web/node_modules: run make setup');
  process.exit(1);
}
function findOnPath(name) {
  for (const dir of (process.env.PATH ?? '').split(':')) {
    const f = path.join(dir, name);
    if (dir && fs.existsSync(f)) return f;
  }
  return null;
}
const executablePath = process.env.CHROMIUM ?? findOnPath('chromium');
if (!executablePath) {
  console.error('browser test: no chromium on PATH (Debian package chromium; make setup installs it)');
  process.exit(1);
}

let passed = 0, failed = 0;
function check(ok, what, detail = '') {
  if (ok) { ++passed; console.log(`ok   ${what}`); return; }
  ++failed;
  console.log(`FAIL ${what}${detail ? `: ${detail}` : ''}`);
}
const run = (file, args) => new Promise((resolve) => execFile(file, args, { cwd: work, maxBuffer: 1 << 24 },
  (error, stdout, stderr) => resolve({ code: error ? error.code : 0, stdout, stderr })));

// ---- the server, on a free port of this machine
const server = spawn('node', [path.join(web, 'serve.mjs'), '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const base = await new Promise((resolve, reject) => {
  let text = '';
  server.stdout.on('data', (d) => { text += d; const m = text.match(/http:\/\/[0-9.:]+\//); if (m) resolve(m[0]); });
  server.on('exit', (code) => reject(new Error(`serve.mjs ended with ${code}`)));
});

const args = ['--disable-background-networking', '--disable-component-update', '--no-first-run',
  '--autoplay-policy=no-user-gesture-required'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await playwright.chromium.launch({ executablePath, args, headless: true });
const finish = async () => {
  await browser.close().catch(() => {});
  server.kill();
  fs.rmSync(work, { recursive: true, force: true });
};
const deadline = setTimeout(() => { console.log('FAIL the browser test took over 4 minutes'); finish().then(() => process.exit(1)); }, 240000);

fs.mkdirSync(shots, { recursive: true });
const context = await browser.newContext({ viewport: { width: 1100, height: 900 }, acceptDownloads: true });
const errors = [];
async function open(url) {
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(url);
  await page.waitForSelector('body[data-ready=true]', { timeout: 30000 });
  return page;
}
// Controls whose accessible name, as chromium computes it, does not come
// from a label (a label element, aria-labelledby or aria-label; a button's
// or a disclosure's own text): their ids or roles.
const controlRoles = new Set(['button', 'checkbox', 'combobox', 'listbox', 'radio', 'searchbox', 'slider',
  'spinbutton', 'switch', 'textbox', 'DisclosureTriangle']);
async function unlabelled(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const bad = [];
  for (const n of nodes) {
    const role = n.role?.value;
    if (n.ignored || !controlRoles.has(role)) continue;
    const from = (n.name?.sources ?? []).find((src) => src.value?.value?.trim() && !src.superseded);
    const labelled = from && (from.type === 'relatedElement' || (from.type === 'attribute' &&
      ['aria-labelledby', 'aria-label'].includes(from.attribute)) ||
      (from.type === 'contents' && (role === 'button' || role === 'DisclosureTriangle')));
    if (labelled) continue;
    const node = n.backendDOMNodeId ? (await cdp.send('DOM.describeNode', { backendNodeId: n.backendDOMNodeId })).node : null;
    const attributes = node?.attributes ?? [];
    const id = attributes[attributes.indexOf('id') + 1];
    bad.push(`${attributes.includes('id') ? `#${id}` : role} (${from ? `named by ${from.type}` : 'no name'})`);
  }
  await cdp.detach();
  return bad;
}
const counts = async (page) => Object.fromEntries(await Promise.all(['normal', 'zero', 'denormal', 'infinite', 'nan']
  .map(async (k) => [k, Number(await page.textContent(`#count-${k}`))])));

async function invalidCap(p) {
  const before = await p.textContent('#render-command');
  await p.fill('#cap', 'ten');
  await p.press('#cap', 'Enter');
  check(await p.getAttribute('#cap', 'aria-invalid') === 'true' && (await p.textContent('#cap-error')).includes("'ten'") &&
    (await p.textContent('#render-command')) === before, 'a Cap semhost refuses: said so, marked, and nothing changed');
  await p.fill('#cap', '5');
  await p.press('#cap', 'Enter');
  check(await p.getAttribute('#cap', 'aria-invalid') === null, 'a Cap semhost takes clears the mark');
}

try {
  // ---- voltage: pick, listen, look
  const page = await open(base);
  await page.selectOption('#module', 'ostrel_binary_v');
  await page.selectOption('#formula', '4');
  await page.selectOption('#a-kind', 'const');
  await page.fill('#a-level', '0.5');
  await page.press('#a-level', 'Enter');
  await page.selectOption('#b-kind', 'const');
  await page.fill('#b-level', '0.25');
  await page.press('#b-level', 'Enter');
  await page.click('#audio');
  await page.waitForFunction(() => document.getElementById('audio').getAttribute('aria-pressed') === 'true', null, { timeout: 10000 })
    .catch(() => {});
  check(await page.getAttribute('#audio', 'aria-pressed') === 'true', 'audio starts', await page.textContent('#safety') + errors.join(' | '));
  await page.waitForFunction(() => Number(document.getElementById('count-denormal').textContent) > 4000, null, { timeout: 10000 });
  // 0.5 XOR 0.25 in volts: 5 V XOR 2.5 V is 2^-126, a tenth of it 0x000CCCCD, every sample.
  const c1 = await counts(page);
  check(c1.denormal > 0 && c1.normal === 0 && c1.zero === 0 && c1.nan === 0 && c1.infinite === 0,
    'counts: 0.5 XOR 0.25 is a denormal in every sample of C', JSON.stringify(c1));
  const scope = await page.getAttribute('#scope', 'aria-label');
  check(/A 0\.500000 \(normal\), B 0\.250000 \(normal\), C 1\.17549e-39 \(denormal\)/.test(scope), 'scope: A, B and C as computed', scope);
  check((await page.textContent('#safety')).includes('idle'), 'ear safety idle on a quiet C');
  // Sines through XOR make huge values and NaNs: the safety stage acts, the counts show them.
  await page.selectOption('#a-kind', 'sine');
  await page.selectOption('#b-kind', 'sine');
  await page.click('#counts-reset');
  await page.waitForFunction(() => Number(document.getElementById('count-nan').textContent) > 0, null, { timeout: 10000 });
  await page.waitForFunction(() => document.getElementById('safety').classList.contains('acting'), null, { timeout: 10000 });
  check(true, 'ear safety acts on NaN and huge samples, and says so');
  // While it acts, its live region stays as it is; what it changed is said
  // beside it, out of any live region.
  const safetyChanges = await page.evaluate(() => new Promise((resolve) => {
    let changes = 0;
    const observer = new MutationObserver((records) => { changes += records.length; });
    observer.observe(document.getElementById('safety'), { childList: true, characterData: true, subtree: true });
    setTimeout(() => { observer.disconnect(); resolve(changes); }, 1500);
  }));
  check(safetyChanges === 0 && (await page.textContent('#safety')) === 'Ear safety: acting',
    'the ear safety\'s live region announces changes of state only', `${safetyChanges} changes in 1.5 s`);
  const detail = await page.evaluate(() => {
    const el = document.getElementById('safety-detail');
    return { text: el.textContent, live: el.closest('[aria-live], [role=status], [role=alert], [role=log]') !== null };
  });
  check(/\d+ of the last \d+ samples changed/.test(detail.text) && !detail.live, 'what the safety stage changed is shown out of the live region',
    JSON.stringify(detail));
  await page.check('#freeze');
  const frozen = await page.getAttribute('#scope', 'aria-label');
  await page.waitForTimeout(300);
  check(await page.getAttribute('#scope', 'aria-label') === frozen, 'the scope freezes');
  await page.screenshot({ path: path.join(shots, 'voltage.png'), fullPage: true });
  await page.uncheck('#freeze');
  await page.click('#audio');
  check(await page.getAttribute('#audio', 'aria-pressed') === 'false' && (await page.textContent('#audio')) === 'Start audio', 'audio stops');
  check((await page.textContent('#safety')) === 'Ear safety: idle' && (await page.textContent('#safety-detail')) === '',
    'with the audio stopped, the ear safety is idle');

  // ---- render and download, against the native render of the command shown
  async function renderAndCompare(what) {
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60000 }), page.click('#render')]);
    const saved = path.join(work, `download-${passed + failed}.wav`);
    await download.saveAs(saved);
    const command = (await page.textContent('#render-command')).trim().split(/\s+/);
    const nativeArgs = command.slice(1).map((w) => w.replace(/^'|'$/g, ''));
    const out = path.join(work, 'native.wav');
    nativeArgs[nativeArgs.indexOf('--out') + 1] = out;
    nativeArgs[1] = path.join(plugins, path.basename(nativeArgs[1]));
    const n = await run(native, nativeArgs);
    check(n.code === 0 && fs.readFileSync(saved).equals(fs.readFileSync(out)), `${what}: the download equals the native render bit for bit`,
      n.stderr);
    const shown = await page.textContent('#render-output');
    check(shown.includes('wrote') && shown.includes('normal'), `${what}: semhost's summary shown`, shown);
  }
  await page.fill('#seconds', '0.5');
  await page.press('#seconds', 'Enter');
  await renderAndCompare('render of two sines');
  // A WAV file picked as A: read as semhost reads it.
  const words = [];
  for (let i = 0; i < 4000; ++i) words.push(((i * 2654435761) >>> 0) ^ (i << 3));
  const data = Buffer.from(new Uint32Array(words).buffer);
  const wav = Buffer.concat([Buffer.from('RIFF'), Buffer.from(new Uint32Array([36 + data.length]).buffer), Buffer.from('WAVEfmt '),
    Buffer.from(new Uint32Array([16]).buffer), Buffer.from(new Uint16Array([3, 1]).buffer), Buffer.from(new Uint32Array([44100, 176400]).buffer),
    Buffer.from(new Uint16Array([4, 32]).buffer), Buffer.from('data'), Buffer.from(new Uint32Array([data.length]).buffer), data]);
  fs.writeFileSync(path.join(work, 'bits.wav'), wav);
  await page.selectOption('#a-kind', 'file');
  await page.setInputFiles('#a-file', path.join(work, 'bits.wav'));
  await page.waitForFunction(() => document.getElementById('a-file-name').textContent.includes('44100 Hz'), null, { timeout: 10000 });
  await renderAndCompare('render of a WAV file');

  // A file the program does not read (a WAV of mu-law samples at 44100 Hz),
  // which the browser decodes at 48000 Hz: the page says that the download
  // renders the decoding, and shows the command that gives it, on the
  // decoding it saves.
  const mulaw = Buffer.alloc(44 + 4410);
  mulaw.write('RIFF', 0); mulaw.writeUInt32LE(36 + 4410, 4); mulaw.write('WAVEfmt ', 8); mulaw.writeUInt32LE(16, 16);
  mulaw.writeUInt16LE(7, 20); mulaw.writeUInt16LE(1, 22); mulaw.writeUInt32LE(44100, 24); mulaw.writeUInt32LE(44100, 28);
  mulaw.writeUInt16LE(1, 32); mulaw.writeUInt16LE(8, 34); mulaw.write('data', 36); mulaw.writeUInt32LE(4410, 40);
  for (let i = 0; i < 4410; ++i) mulaw[44 + i] = (i * 37) & 0xff;
  fs.writeFileSync(path.join(work, 'ulaw.wav'), mulaw);
  await page.setInputFiles('#a-file', path.join(work, 'ulaw.wav'));
  await page.waitForFunction(() => document.getElementById('a-file-name').textContent.includes('decoded'), null, { timeout: 10000 });
  const decodedStatus = await page.textContent('#a-file-name');
  check(decodedStatus.includes('decoded by this browser') && decodedStatus.includes('48000 Hz'),
    'a decoded file: the rate it is decoded to is the one shown', decodedStatus);
  const note = await page.textContent('#render-note');
  const decodedCommand = await page.textContent('#render-command');
  check(note.includes('as this browser decoded it') && note.includes('no native command reproduces this download from ulaw.wav') &&
    !note.includes('bit for bit what this command gives:') && decodedCommand.includes(' --a ulaw-decoded.wav '),
  'a decoded file: the page says the download renders the decoding, and the command names the decoding', `${note}\n${decodedCommand}`);
  const [savedDecoding] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }), page.click('#a-save')]);
  check(savedDecoding.suggestedFilename() === 'ulaw-decoded.wav', 'the decoding is saved under the name the command gives',
    savedDecoding.suggestedFilename());
  await savedDecoding.saveAs(path.join(work, 'ulaw-decoded.wav'));
  await renderAndCompare('render of a decoded file');
  await page.screenshot({ path: path.join(shots, 'voltage-decoded-file.png'), fullPage: true });
  const fromFile = await run(native, ['render', path.join(plugins, 'ostrel_binary_v.sem'), '--formula', '4', '--a', 'ulaw.wav',
    '--b', 'sine:330:0.5', '--seconds', '0.5', '--block', '256', '--out', 'from-file.wav']);
  check(fromFile.code === 0 && fromFile.stdout.includes('44100 Hz'),
    'the native semhost renders the file itself at its own rate: no command on it gives the download', fromFile.stdout + fromFile.stderr);
  await page.selectOption('#a-kind', 'sine');

  // Values semhost refuses: said so beside the field, which is marked; the
  // source, the Cap and the render keep what they had (the command shows it).
  const commandBefore = await page.textContent('#render-command');
  const invalid = async (field, text, box, says) => {
    await page.fill(field, text);
    await page.press(field, 'Enter');
    const shown = await page.textContent(box);
    check(await page.getAttribute(field, 'aria-invalid') === 'true' && shown.includes(says) &&
      (await page.textContent('#render-command')) === commandBefore, `${field} '${text}': said so, marked, and nothing changed`, shown);
  };
  await invalid('#a-hz', '-5', '#a-error', "HZ '-5' is no frequency");
  await page.fill('#a-hz', '220');
  await page.press('#a-hz', 'Enter');
  check(await page.getAttribute('#a-hz', 'aria-invalid') === null && (await page.textContent('#a-error')) === '',
    'a frequency semhost takes clears the mark');
  const bLevel = await page.inputValue('#b-level');
  await invalid('#b-level', 'loud', '#b-error', "AMP 'loud' is no finite number");
  await page.fill('#b-level', bLevel);
  await page.press('#b-level', 'Enter');
  await invalid('#seconds', '-1', '#render-error', 'Seconds: give a length above 0');
  await page.fill('#seconds', '0.5');
  await page.press('#seconds', 'Enter');

  // ---- a shared link restores the setting
  await page.selectOption('#module', 'ostrel_binary_v_8');
  await page.selectOption('#formula', '0');
  await page.fill('#cap', '5');
  await page.press('#cap', 'Enter');
  await page.selectOption('#a-kind', 'saw');
  await page.fill('#a-hz', '110');
  await page.press('#a-hz', 'Enter');
  await page.fill('#a-level', '0.3');
  await page.press('#a-level', 'Enter');
  await page.selectOption('#b-kind', 'noise');
  await page.fill('#b-level', '0.2');
  await page.press('#b-level', 'Enter');
  await invalidCap(page);
  const link = page.url();
  const shared = await open(link);
  const restored = await shared.evaluate(() => ['module', 'formula', 'cap', 'a-kind', 'a-hz', 'a-level', 'b-kind', 'b-level']
    .map((id) => document.getElementById(id).value).join(' '));
  check(restored === 'ostrel_binary_v_8 0 5 saw 110 0.3 noise 0.2', 'a shared link restores module, formula, Cap, sources and levels', `${link} -> ${restored}`);
  check(!(await shared.isHidden('#cap-field')), 'the capped module shows its Cap');
  await shared.close();

  // ---- links with values the setting does not take: the defaults, in the
  // controls, the address, the command and the audio alike
  const plain = await open(`${base}?m=ostrel_binary_v_8`);
  const defaultCommand = await plain.textContent('#render-command');
  await plain.close();
  const fields = ['module', 'formula', 'cap', 'a-kind', 'a-hz', 'a-level', 'b-kind', 'b-hz', 'b-level', 'seconds', 'rate', 'block'];
  const badLinks = [
    '?m=ostrel_binary_v_8&f=3.5&s=abc&r=0&n=99999&cap=zz&a=sine:abc:0.5&b=bogus:1:2',
    '?m=ostrel_binary_v_8&f=16&s=1e9&r=768001&n=0&cap=&a=sine:2e9&b=const:x',
    '?m=ostrel_binary_v_8&f=-1&s=-2&r=48000.5&n=1.5&cap=bits:0x100000000&a=noise:inf&b=saw:-1:0.5',
    '?m=ostrel_binary_v_8&f=04&s=0x10&r=%2048000&n=256%20&a=square:220:0.5:9&b=sine:',
  ];
  for (const query of badLinks) {
    const bad = await open(`${base}${query}`);
    const shown = await bad.evaluate((ids) => ids.map((id) => document.getElementById(id).value).join(' '), fields);
    check(shown === 'ostrel_binary_v_8 4 10 sine 220 0.5 sine 330 0.5 2 48000 256', `a link with bad values shows the defaults: ${query}`, shown);
    check((await bad.textContent('#render-command')) === defaultCommand, `a link with bad values prints the default command: ${query}`,
      await bad.textContent('#render-command'));
    check(new URL(bad.url()).search === '?m=ostrel_binary_v_8', `a link with bad values is written again without them: ${query}`, bad.url());
    await bad.close();
  }
  // The audio plays the default formula (XOR), not the one a link could not give.
  const badAudio = await open(`${base}?f=3.5&a=const:0.5&b=const:0.25`);
  check(await badAudio.inputValue('#formula') === '4', 'a link with a formula of 3.5 shows formula 4');
  await badAudio.click('#audio');
  await badAudio.waitForFunction(() => Number(document.getElementById('count-denormal').textContent) > 4000, null, { timeout: 10000 });
  const badCounts = await counts(badAudio);
  check(badCounts.normal === 0 && badCounts.zero === 0, 'a link with a formula of 3.5 plays formula 4 (0.5 XOR 0.25: denormals only)',
    JSON.stringify(badCounts));
  await badAudio.click('#audio');
  await badAudio.close();
  const badValues = await open(`${base}?m=ostrel_binary_f&va=zz&vb=1.5`);
  check(await badValues.inputValue('#value-a') === '1.0' && await badValues.inputValue('#value-b') === '1.5' &&
    (await badValues.textContent('#value-error')) === '', 'a link with a value semhost refuses shows the default value',
  `${await badValues.inputValue('#value-a')} ${await badValues.inputValue('#value-b')}`);
  await badValues.close();

  // ---- the value view: typed A and B, C as the module computes it, the table
  await page.selectOption('#module', 'ostrel_binary_f');
  await page.selectOption('#formula', '8');
  await page.fill('#value-a', '1.0');
  await page.fill('#value-b', 'bits:0x7FC12345');
  const cWord = await page.getAttribute('#grid-c', 'data-word');
  const ne = await run(native, ['eval', path.join(plugins, 'ostrel_binary_f.sem'), '--formula', '8', '--a', '1.0', '--b', 'bits:0x7FC12345']);
  check(ne.stdout.includes(`bits ${cWord}`) && (await page.textContent('#show-c')) === ne.stdout.match(/C = (.*)/)[1],
    'value view: C as the native semhost computes it', `${cWord} ${ne.stdout}`);
  const nt = await run(native, ['table', path.join(plugins, 'ostrel_binary_f.sem'), '--a', '1.0', '--b', 'bits:0x7FC12345']);
  const nativeRows = nt.stdout.trim().split('\n').slice(2).map((l) => l.replace(/^.*"\s+/, ''));
  const pageRows = await page.$$eval('#formula-table tbody tr', (rows) => rows.map((r) => r.cells[2].textContent));
  check(pageRows.length === 16 && pageRows.every((v, k) => v === nativeRows[k]), 'value view: the sixteen formulas as semhost table prints them',
    `${pageRows.join('|')}\n${nativeRows.join('|')}`);
  check((await page.getAttribute('#grid-a', 'aria-label')).includes('exponent 127'), 'the grid names sign, exponent and fraction');
  await page.fill('#value-a', 'nonsense');
  check((await page.textContent('#value-error')).includes('A'), 'a value semhost refuses is said so');
  await page.fill('#value-a', '1.0');
  await page.screenshot({ path: path.join(shots, 'values.png'), fullPage: true });

  // ---- GUI-only: the host calls, as semhost eval --trace prints them
  await page.selectOption('#module', 'ostrel_binary_gi');
  await page.selectOption('#formula', '4');
  await page.fill('#value-a', '5');
  await page.fill('#value-b', '3');
  await page.click('#trace');
  await page.waitForFunction(() => document.getElementById('trace-output').textContent.includes('C = '), null, { timeout: 10000 });
  const trace = await page.textContent('#trace-output');
  const nativeTrace = await run(native, ['eval', path.join(plugins, 'ostrel_binary_gi.sem'), '--formula', '4', '--a', '5', '--b', '3', '--trace']);
  check(trace.split('\n').slice(1).join('\n') === nativeTrace.stdout, 'GUI-only: the host calls as semhost eval --trace prints them');
  check((await page.getAttribute('#grid-c', 'data-word')) === '0x00000006', 'GUI-only: 5 XOR 3 is 6');
  await page.screenshot({ path: path.join(shots, 'gui-only.png'), fullPage: true });

  // ---- the keyboard alone, and labels on every control
  const kb = await open(base);
  await kb.focus('#module');
  await kb.keyboard.press('Tab');
  check(await kb.evaluate(() => document.activeElement.id) === 'formula', 'Tab goes from the module to the formula');
  await kb.focus('#audio');
  await kb.keyboard.press('Enter');
  await kb.waitForFunction(() => document.getElementById('audio').getAttribute('aria-pressed') === 'true', null, { timeout: 10000 });
  await kb.keyboard.press('Space');
  await kb.waitForFunction(() => document.getElementById('audio').getAttribute('aria-pressed') === 'false', null, { timeout: 10000 });
  check(true, 'audio starts and stops from the keyboard');
  // Each view's controls, as chromium names them for a screen reader.
  const views = [
    ['the voltage view', async () => { await kb.selectOption('#module', 'ostrel_binary_v_8'); }],
    ['the voltage view with audio files', async () => {
      await kb.selectOption('#a-kind', 'file');
      await kb.selectOption('#b-kind', 'file');
    }],
    ['the voltage view with constants and noise', async () => {
      await kb.selectOption('#a-kind', 'const');
      await kb.selectOption('#b-kind', 'noise');
    }],
    ['the value view', async () => { await kb.selectOption('#module', 'ostrel_binary_f'); }],
    ['the GUI-only view with its host calls', async () => {
      await kb.selectOption('#module', 'ostrel_binary_gb');
      await kb.click('#trace');
    }],
  ];
  for (const [view, show] of views) {
    await show();
    const bad = await unlabelled(kb);
    check(bad.length === 0, `every control of ${view} is named by its label`, bad.join(', '));
  }
  await kb.selectOption('#module', 'ostrel_binary_v');

  // ---- phone width
  await kb.setViewportSize({ width: 390, height: 844 });
  await kb.waitForTimeout(200);
  const overflow = await kb.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(overflow <= 0, 'at phone width nothing runs off the side', `${overflow} px`);
  await kb.screenshot({ path: path.join(shots, 'phone.png'), fullPage: true });
  await kb.selectOption('#module', 'ostrel_binary_b');
  const overflowValues = await kb.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  check(overflowValues <= 0, 'the value view at phone width', `${overflowValues} px`);
  await kb.screenshot({ path: path.join(shots, 'phone-values.png'), fullPage: true });

  // ---- what one module costs per render quantum in this browser
  const cost = await kb.evaluate(async () => {
    const { loadProgram, memoryIo } = await import('./js/wasm-host.mjs');
    const out = {};
    // Streams of 48000 samples: from semhost's sine generators (as the page
    // plays them), and from prepared buffers (a file: the host core and the
    // module alone).
    for (const name of ['ostrel_binary_v', 'ostrel_binary_v_8', 'ostrel_binary_v_dn']) {
      const bytes = await (await fetch(`wasm/${name}.wasm`)).arrayBuffer();
      for (const from of ['generators', 'buffers']) {
        const p = await loadProgram(bytes, memoryIo());
        p.exports.webLiveOpen(48000, 128);
        [220, 330].forEach((hz, k) => {
          if (from === 'generators') {
            p.withStrings([`sine:${hz}:0.5`], (t) => p.exports.webLiveSource(k, t));
          } else {
            const f = p.floats(p.exports.webLiveFile(k, 48000), 48000);
            for (let i = 0; i < 48000; ++i) f[i] = 0.5 * Math.sin((2 * Math.PI * hz * i) / 48000);
            p.withStrings(['file'], (t) => p.exports.webLiveSource(k, t));
          }
        });
        p.exports.webLiveFormula(4);
        if (name.endsWith('_8')) p.exports.webLiveCap(0x40a00000);
        for (let i = 0; i < 500; ++i) p.exports.webLiveRun(128);
        const quanta = 20000;
        const t0 = performance.now();
        for (let i = 0; i < quanta; ++i) p.exports.webLiveRun(128);
        out[`${name} from ${from}`] = ((performance.now() - t0) * 1000) / quanta;
      }
    }
    return out;
  });
  const quantum = (128 / 48000) * 1e6;
  for (const [name, us] of Object.entries(cost))
    console.log(`cost ${name}: ${us.toFixed(2)} us per 128-frame quantum, a XOR b, ` +
      `${(100 * us / quantum).toFixed(3)} % of the quantum's ${quantum.toFixed(0)} us`);
  check(Object.values(cost).every((us) => us < quantum), 'a module costs less than its quantum');

  check(errors.length === 0, 'no error on the page', errors.join(' | '));
} catch (e) {
  check(false, 'the browser test ran to its end', e.stack);
} finally {
  clearTimeout(deadline);
  await finish();
}
console.log(`browser: ${passed} passed, ${failed} failed`);
process.exitCode = failed ? 1 : 0;
