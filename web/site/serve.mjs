#!/usr/bin/env node
// Serves the playground's folder (this file's) on this machine only, and
// prints the address to open:
//   node serve.mjs [--port N]      (default 8230; 0 picks a free port)
// Files only from this folder, read as they are; nothing is written.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.dirname(fileURLToPath(import.meta.url));
const types = {
  '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.svg': 'image/svg+xml',
  '.json': 'application/json', '.wav': 'audio/wav', '.txt': 'text/plain; charset=utf-8',
};

const args = process.argv.slice(2);
let port = 8230;
for (let i = 0; i < args.length; ++i) {
  if (args[i] === '--port' && /^\d+$/.test(args[i + 1] ?? '') && Number(args[i + 1]) < 65536) {
    port = Number(args[++i]);
  } else {
    process.stderr.write(`serve: ${args[i] === '--port' ? 'give --port a number from 0 to 65535' : `unknown option ${args[i]}`}\n`);
    process.exit(2);
  }
}

const server = http.createServer((req, res) => {
  let file;
  try {
    const url = new URL(req.url, 'http://localhost');
    file = path.normalize(path.join(root, decodeURIComponent(url.pathname)));
  } catch {
    res.writeHead(400).end();
    return;
  }
  if (file !== root && !file.startsWith(root + path.sep)) { res.writeHead(403).end(); return; }
  if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
  fs.readFile(file, (err, data) => {
    if (err) { res.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n'); return; }
    res.writeHead(200, {
      'content-type': types[path.extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-cache',
    });
    res.end(data);
  });
});
server.on('error', (e) => {
  process.stderr.write(`serve: port ${port}: ${e.code === 'EADDRINUSE' ? 'in use; give another with --port N' : e.message}\n`);
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  process.stdout.write(`playground at http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)\n`);
});
