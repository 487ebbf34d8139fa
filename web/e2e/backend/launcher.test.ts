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

/** The children of a process, from /proc: pid and command line. */
function childrenOf(pid: number): { pid: number; cmd: string }[] {
  const out: { pid: number; cmd: string }[] = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // the parent is the field after the parenthesised name, which may hold spaces
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) {
        out.push({ pid: Number(entry), cmd: fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').replaceAll('\0', ' ') });
      }
    } catch {
      // ended while being read
    }
  }
  return out;
}

describe('the launcher, when what it started ends unasked', () => {
  let child: ReturnType<typeof spawn> | undefined;
  // should the test end early, the launcher stops what it started
  afterAll(() => {
    if (child?.exitCode === null) child.kill('SIGTERM');
  });

  it('says how each ended in one line and has the back end and the functions answering again, every time', async () => {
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
    // the functions answer through the back end's relay, which says when they do not
    const functionsAnswer = () =>
      fetch(`${url}/functions/v1/solicitar-codigo`, { method: 'POST', body: '{}' })
        .then((r) => r.headers.get('x-relay-error') !== 'true')
        .catch(() => false);
    const runner = () => childrenOf(child!.pid!).find((c) => c.cmd.includes('functions-runner'));
    const endedLines = () => err.split('\n').filter((l) => l.includes('terminou sem ser pedido'));
    try {
      await until('the start', () => out.includes('Ctrl-C encerra.'), 180_000);
      expect(await functionsAnswer()).toBe(true);

      // the back end, twice: a restarted one is watched as the first was
      for (const time of [1, 2]) {
        const before = whoListens(port);
        expect(before?.name).toBe('orvane-local-backend');
        process.kill(before!.pid, 'SIGKILL');
        await until(`restart ${time}`, async () => (whoListens(port)?.pid ?? before!.pid) !== before!.pid && (await health()), 30_000);
      }

      const firstRunner = runner();
      expect(firstRunner).toBeDefined();
      process.kill(firstRunner!.pid, 'SIGKILL');
      await until('the functions again', async () => (runner()?.pid ?? firstRunner!.pid) !== firstRunner!.pid && (await functionsAnswer()), 60_000);

      expect(endedLines()).toEqual([
        '[backend] terminou sem ser pedido (pelo sinal SIGKILL); reiniciando.',
        '[backend] terminou sem ser pedido (pelo sinal SIGKILL); reiniciando.',
        '[functions] terminou sem ser pedido (pelo sinal SIGKILL); reiniciando.',
      ]);
    } finally {
      child.kill('SIGTERM');
      await ended;
    }
    expect(await health()).toBe(false);
  }, 300_000);
});

describe('freePort', () => {
  // None of these ports is bound meanwhile, as while their servers start.
  it('never hands one port to two callers, one after another or at once', async () => {
    const ports: number[] = [];
    for (let i = 0; i < 1000; i++) ports.push(await freePort());
    ports.push(...(await Promise.all(Array.from({ length: 100 }, () => freePort()))));
    expect(new Set(ports).size).toBe(ports.length);
  });

  it('hands processes asking at the same time different ports', async () => {
    const ask = () =>
      new Promise<number[]>((resolve, reject) => {
        const script =
          "import { freePort } from './scripts/lib/processes.mjs'; const p = [];" +
          ' for (let i = 0; i < 200; i++) p.push(await freePort()); console.log(JSON.stringify(p));';
        const c = spawn('node', ['--input-type=module', '-e', script], { cwd: repoRoot });
        let text = '';
        c.stdout.on('data', (d) => (text += d));
        c.on('error', reject);
        c.on('exit', (code) => (code === 0 ? resolve(JSON.parse(text)) : reject(new Error(`ended with ${code}`))));
      });
    const ports = (await Promise.all([ask(), ask(), ask()])).flat();
    expect(ports).toHaveLength(600);
    expect(new Set(ports).size).toBe(ports.length);
  });
});

/** Whether a process is still running (a zombie waiting for its parent is not). */
function running(pid: number): boolean {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2] !== 'Z';
  } catch {
    return false;
  }
}

describe('the launcher, when it is killed', () => {
  it('leaves nothing it started running: the back end, the functions runner and the database end with it', async () => {
    const port = await freePort();
    const child = spawn('node', ['scripts/backend.mjs', '--data', dataDir, '--port', String(port)], { cwd: repoRoot });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    const ended = new Promise((r) => child.on('exit', r));
    try {
      await waitUntil(() => out.includes('Ctrl-C encerra.'), () => `the start\n${out}`, 180_000);
      const started = {
        backend: whoListens(port)?.pid,
        runner: childrenOf(child.pid!).find((c) => c.cmd.includes('functions-runner'))?.pid,
        database: Number(fs.readFileSync(path.join(dataDir, 'db', 'data', 'postmaster.pid'), 'utf8').split('\n')[0]),
      };
      for (const [what, pid] of Object.entries(started)) {
        expect(pid && running(pid), what).toBe(true);
      }
      // no stop(), no exit handler: as a test worker torn down ends
      child.kill('SIGKILL');
      await ended;
      await waitUntil(
        () => Object.values(started).every((pid) => !running(pid!)),
        () => `what the launcher started to end: ${JSON.stringify(Object.entries(started).filter(([, p]) => running(p!)))}`,
        60_000,
      );
    } finally {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    }
  }, 300_000);
});
