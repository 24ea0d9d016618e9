#!/usr/bin/env node
// Serves the playground's folder (this file's) on this machine only, and
// prints the address to open:
//   node serve.mjs [--port N]      (default 8230; 0 picks a free port)
// Files only from this folder, read as they are; nothing is written. Every
// request is answered, and a bad one changes nothing for the next.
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

// Whether file is root or inside it.
const inside = (dir, file) => file === dir || file.startsWith(dir + path.sep);
const realRoot = fs.realpathSync(root);

// The file a request names, or a status to answer instead: 400 for a name
// that is no path, 404 for anything that is not a file of this folder
// (through links too).
async function fileFor(url) {
  let name;
  try {
    name = decodeURIComponent(new URL(url, 'http://localhost').pathname);
  } catch {
    return 400;
  }
  if (name.includes('\0')) return 400;
  const asked = path.join(root, name);
  if (!inside(root, asked)) return 404;
  try {
    let file = await fs.promises.realpath(asked);
    if ((await fs.promises.stat(file)).isDirectory()) file = await fs.promises.realpath(path.join(file, 'index.html'));
    if (!inside(realRoot, file) || !(await fs.promises.stat(file)).isFile()) return 404;
    return file;
  } catch {
    return 404;
  }
}

const server = http.createServer(async (req, res) => {
  const answer = (status, text, headers = {}) =>
    res.writeHead(status, { 'content-type': 'text/plain; charset=utf-8', ...headers }).end(`${text}\n`);
  try {
    if (req.method !== 'GET' && req.method !== 'HEAD') return answer(405, 'only GET and HEAD', { allow: 'GET, HEAD' });
    const file = await fileFor(req.url);
    if (file === 400) return answer(400, 'bad request');
    if (file === 404) return answer(404, 'not found');
    const data = await fs.promises.readFile(file);
    res.writeHead(200, {
      'content-type': types[path.extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-cache',
    });
    res.end(data);
  } catch {
    if (res.headersSent) res.destroy();
    else answer(404, 'not found');
  }
});
server.on('error', (e) => {
  process.stderr.write(`serve: port ${port}: ${e.code === 'EADDRINUSE' ? 'in use; give another with --port N' : e.message}\n`);
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  process.stdout.write(`playground at http://127.0.0.1:${server.address().port}/ (Ctrl-C stops)\n`);
});
