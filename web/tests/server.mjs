// The playground's server (web/site/serve.mjs) against requests a browser
// would not send: every one gets an answer, none reaches a file outside the
// served folder, and the server keeps serving after each.
//
//   node web/tests/server.mjs
//
// The server runs from a copy in a folder of its own, beside a file it must
// not give and with a link inside that points to it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'playground-server-'));
const site = path.join(work, 'site');
fs.mkdirSync(path.join(site, 'empty'), { recursive: true });
fs.copyFileSync(path.join(top, 'web/site/serve.mjs'), path.join(site, 'serve.mjs'));
fs.writeFileSync(path.join(site, 'index.html'), 'the page\n');
fs.writeFileSync(path.join(work, 'secret.txt'), 'not to be served\n');
fs.symlinkSync(work, path.join(site, 'outside'));
fs.symlinkSync(path.join(work, 'secret.txt'), path.join(site, 'secret-link.txt'));

let passed = 0, failed = 0;
function check(ok, what, detail = '') {
  if (ok) { ++passed; return; }
  ++failed;
  console.log(`FAIL ${what}${detail ? `: ${detail}` : ''}`);
}

const server = spawn('node', [path.join(site, 'serve.mjs'), '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
let serverErrors = '';
server.stderr.on('data', (d) => { serverErrors += d; });
const port = await new Promise((resolve, reject) => {
  let text = '';
  server.stdout.on('data', (d) => { text += d; const m = text.match(/127\.0\.0\.1:(\d+)/); if (m) resolve(Number(m[1])); });
  server.on('exit', (code) => reject(new Error(`serve.mjs ended with ${code}: ${serverErrors}`)));
});

// One request line as it is written, bytes and all; the status and body.
function request(line) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let reply = '';
    socket.on('data', (d) => { reply += d; });
    socket.on('error', () => {});
    socket.on('close', () => {
      const status = Number(reply.match(/^HTTP\/1\.1 (\d+)/)?.[1] ?? 0);
      resolve({ status, body: reply.slice(reply.indexOf('\r\n\r\n') + 4) });
    });
    socket.setTimeout(5000, () => socket.destroy());
    socket.write(`${line}\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n`);
  });
}

const cases = [
  ['GET / HTTP/1.1', 200],
  ['GET /index.html HTTP/1.1', 200],
  ['HEAD /index.html HTTP/1.1', 200],
  ['GET /%00 HTTP/1.1', 400],
  ['GET /index.html%00.png HTTP/1.1', 400],
  ['GET /% HTTP/1.1', 400],
  ['GET /%E0%A4%A HTTP/1.1', 400],
  ['GET /nothere.html HTTP/1.1', 404],
  ['GET /empty HTTP/1.1', 404],
  ['GET /empty/ HTTP/1.1', 404],
  [`GET /${'x'.repeat(5000)} HTTP/1.1`, 404],
  [`GET /${'d/'.repeat(3000)}f HTTP/1.1`, 404],
  ['GET /../secret.txt HTTP/1.1', 404],
  ['GET /..%2fsecret.txt HTTP/1.1', 404],
  ['GET /%2e%2e/secret.txt HTTP/1.1', 404],
  ['GET /..%5csecret.txt HTTP/1.1', 404],
  ['GET /outside/secret.txt HTTP/1.1', 404],
  ['GET /secret-link.txt HTTP/1.1', 404],
  ['GET http://127.0.0.1/../secret.txt HTTP/1.1', 404],
  ['POST /index.html HTTP/1.1', 405],
  ['DELETE /index.html HTTP/1.1', 405],
];
for (const [line, want] of cases) {
  const r = await request(line);
  const shown = line.length > 60 ? `${line.slice(0, 60)}...` : line;
  check(r.status === want, `'${shown}' is answered ${want}`, `${r.status}`);
  check(!r.body.includes('not to be served'), `'${shown}' gives nothing from outside the folder`);
  const after = await request('GET /index.html HTTP/1.1');
  check(after.status === 200 && after.body.includes('the page'), `the server still serves after '${shown}'`, `${after.status}`);
}
check(server.exitCode === null && serverErrors === '', 'the server runs on, with nothing on stderr', serverErrors);

server.kill();
fs.rmSync(work, { recursive: true, force: true });
console.log(`server: ${passed} passed, ${failed} failed`);
process.exitCode = failed ? 1 : 0;
