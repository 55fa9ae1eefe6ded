// A scripted model server that speaks the local model server's protocol on loopback and
// records every request.
import http from 'node:http';
import { sleep } from '../harness.mjs';

// Each chat request takes the next scripted reply and streams it: a text in pieces of `piece`
// characters, a list of texts piece by piece; `pauseMs` apart (0: as fast as the socket takes them).
// A reply given as `{ reply, holdAfter, until }` stops after `holdAfter` pieces until the promise
// `until` settles, so that a test sees the reply while it is streaming, however slow its look.
export function startModelServer({ piece = 12, pauseMs = 40 } = {}) {
  const requests = [];
  const replies = [];
  const piecesOf = (reply) => {
    if (Array.isArray(reply)) return reply;
    const pieces = [];
    for (let i = 0; i < reply.length; i += piece) pieces.push(reply.slice(i, i + piece));
    return pieces;
  };
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', async () => {
      requests.push({ method: req.method, url: req.url, body: body ? JSON.parse(body) : null });
      if (req.method === 'GET' && req.url === '/api/tags') {
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ models: [{ name: 'fake-coder:1b' }, { model: 'fake-chat:7b' }] }));
        return;
      }
      if (req.method === 'POST' && req.url === '/api/chat') {
        res.writeHead(200, { 'content-type': 'application/x-ndjson' });
        const next = replies.shift() ?? 'No more scripted replies.';
        const held = typeof next === 'object' && !Array.isArray(next) ? next : { reply: next, holdAfter: -1 };
        for (const [i, content] of piecesOf(held.reply).entries()) {
          if (i === held.holdAfter) await held.until;
          const line = `${JSON.stringify({ message: { role: 'assistant', content }, done: false })}\n`;
          if (!res.write(line)) await new Promise((r) => res.once('drain', r));
          if (pauseMs > 0) await sleep(pauseMs);
        }
        res.end(`${JSON.stringify({ message: { role: 'assistant', content: '' }, done: true })}\n`);
        return;
      }
      res.writeHead(404);
      res.end();
    });
  });
  const close = () => new Promise((r) => server.close(r));
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, port: server.address().port, requests, replies, close })),
  );
}
