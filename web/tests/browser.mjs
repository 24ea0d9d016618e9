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
const counts = async (page) => Object.fromEntries(await Promise.all(['normal', 'zero', 'denormal', 'infinite', 'nan']
  .map(async (k) => [k, Number(await page.textContent(`#count-${k}`))])));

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
  await page.check('#freeze');
  const frozen = await page.getAttribute('#scope', 'aria-label');
  await page.waitForTimeout(300);
  check(await page.getAttribute('#scope', 'aria-label') === frozen, 'the scope freezes');
  await page.screenshot({ path: path.join(shots, 'voltage.png'), fullPage: true });
  await page.uncheck('#freeze');
  await page.click('#audio');
  check(await page.getAttribute('#audio', 'aria-pressed') === 'false' && (await page.textContent('#audio')) === 'Start audio', 'audio stops');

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
  const link = page.url();
  const shared = await open(link);
  const restored = await shared.evaluate(() => ['module', 'formula', 'cap', 'a-kind', 'a-hz', 'a-level', 'b-kind', 'b-level']
    .map((id) => document.getElementById(id).value).join(' '));
  check(restored === 'ostrel_binary_v_8 0 5 saw 110 0.3 noise 0.2', 'a shared link restores module, formula, Cap, sources and levels', `${link} -> ${restored}`);
  check(!(await shared.isHidden('#cap-field')), 'the capped module shows its Cap');
  await shared.close();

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
  const unlabelled = await kb.evaluate(() => [...document.querySelectorAll('input, select, button')]
    .filter((el) => !el.closest('[hidden]') && !(el.labels?.length || el.getAttribute('aria-label') || el.textContent.trim()))
    .map((el) => el.id));
  check(unlabelled.length === 0, 'every control has a label', unlabelled.join(' '));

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
