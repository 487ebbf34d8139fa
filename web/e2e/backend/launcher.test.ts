// The launcher starts only what is ours: a port held by anything else stops it
// with one line saying what holds the port, and this checkout's own back end is
// used as it is.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { startBackend, waitUntil } from '../support/backend';
// @ts-expect-error plain ES module without types
import { freePort, whoListens } from '../../../scripts/lib/processes.mjs';

const repoRoot = path.resolve(import.meta.dirname, '../../..');
const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-launcher-'));
afterAll(() => fs.rmSync(dataDir, { recursive: true, force: true }));

function launch(args: string[]): Promise<{ code: number | null; out: string; err: string }> {
  return new Promise((resolve) => {
    const child = spawn('node', ['scripts/backend.mjs', '--data', dataDir, ...args], { cwd: repoRoot });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    child.on('exit', (code) => resolve({ code, out, err }));
  });
}

async function listen(server: net.Server): Promise<number> {
  const port = await freePort();
  await new Promise<void>((r) => server.listen(port, '127.0.0.1', r));
  return port;
}

describe('the launcher', () => {
  // Another checkout's back end answers its health check but refuses our keys.
  const foreign = http.createServer((req, res) => {
    if (req.url === '/local/v1/health') res.writeHead(200).end('{}');
    else res.writeHead(401).end(JSON.stringify({ code: 'PGRST301', message: 'Invalid API key' }));
  });
  const plain = net.createServer((socket) => socket.end());
  afterAll(() => {
    foreign.close();
    plain.close();
  });

  it.each([
    ['another checkout’s back end', () => listen(foreign), (p: number) => ['--port', String(p)], 'já tem o back end de outra cópia do projeto, com outras chaves'],
    ['something else on the back end’s port', () => listen(plain), (p: number) => ['--port', String(p)], 'do back end local, está ocupada'],
  ])('stops at %s with one line naming the process', async (_name, hold, args, text) => {
    const port = await hold();
    const r = await launch([...args(port), '--run', 'true']);
    expect(r.code).toBe(1);
    const lines = r.err.trim().split('\n');
    expect(lines).toHaveLength(1);
    expect(lines[0]).toContain(`A porta ${port}`);
    expect(lines[0]).toContain(text);
    expect(lines[0]).toMatch(new RegExp(`\\(processo ${process.pid}, em .+\\)\\. Encerre-o com "kill ${process.pid}" e tente de novo\\.$`));
  });

  it('stops when the browser’s port is taken, before starting anything', async () => {
    const webPort = await listen(net.createServer());
    const r = await launch(['--port', String(await freePort()), '--web', 'web/dist', String(webPort), '--run', 'true']);
    expect(r.code).toBe(1);
    expect(r.err.trim()).toMatch(new RegExp(`^A porta ${webPort}, da área do administrador no navegador, está ocupada: .*"kill ${process.pid}"`));
    expect(r.out).not.toContain('Back end local');
  });

  it('uses this checkout’s back end when it already answers, and leaves it running', async () => {
    const b = await startBackend();
    try {
      const port = new URL(b.url).port;
      const r = await launch(['--port', port, '--run', 'node', '-e', 'process.exit(7)']);
      expect(r.code).toBe(7);
      expect(r.out).not.toContain('Back end local');
      expect((await fetch(`${b.url}/local/v1/health`)).ok).toBe(true);
    } finally {
      await b.stop();
    }
  });
});

describe('the launcher, when the back end ends unasked', () => {
  let child: ReturnType<typeof spawn> | undefined;
  // should the test end early, the launcher stops what it started
  afterAll(() => {
    if (child?.exitCode === null) child.kill('SIGTERM');
  });

  it('says how it ended in one line and has it answering on the port again', async () => {
    const port = await freePort();
    const url = `http://127.0.0.1:${port}`;
    child = spawn('node', ['scripts/backend.mjs', '--data', dataDir, '--port', String(port)], { cwd: repoRoot });
    let out = '';
    let err = '';
    child.stdout!.on('data', (d) => (out += d));
    child.stderr!.on('data', (d) => (err += d));
    const ended = new Promise((r) => child!.on('exit', r));
    // positive signals only, each bounded
    const until = (what: string, ok: () => boolean | Promise<boolean>, ms: number) =>
      waitUntil(ok, () => `${what}\n${out}\n${err}`, ms);
    const health = () =>
      fetch(`${url}/local/v1/health`)
        .then((r) => r.ok)
        .catch(() => false);
    try {
      await until('the start', () => out.includes('Ctrl-C encerra.'), 180_000);
      const first = whoListens(port);
      expect(first?.name).toBe('orvane-local-backend');
      process.kill(first!.pid, 'SIGKILL');
      await until('the restart', async () => (whoListens(port)?.pid ?? first!.pid) !== first!.pid && (await health()), 30_000);
      const lines = err.split('\n').filter((l) => l.includes('terminou sem ser pedido'));
      expect(lines).toEqual(['[backend] terminou sem ser pedido (pelo sinal SIGKILL); reiniciando.']);
    } finally {
      child.kill('SIGTERM');
      await ended;
    }
    expect(await health()).toBe(false);
  }, 240_000);
});
