// Clients that send a request or take an answer too slowly: the back end gives
// each up within a bounded time, keeps little of it in memory meanwhile, and
// ordinary requests from the same address are answered all along; and many
// large bodies sent at once are handled a few at a time. The server's bounds
// are made small so that tens of sockets show what thousands would.
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { addToDatabase, memoryMiB, resetPeakMemory, startBackend, waitUntil, type LocalBackend } from '../support/backend';
import { ADMIN, STUDENT, accessToken, signIn } from './helpers';

const MiB = 1024 * 1024;
const LIMITS = { maxPerAddress: 80, maxWorkers: 96, minRate: 1024, rateWindowMs: 2000 };
// A request younger than this is not judged slow by the server.
const GRACE_MS = 1000;

let b: LocalBackend;
let port: number;
let studentToken: string;
let adminToken: string;
beforeAll(async () => {
  b = await startBackend({ functions: false, httpLimits: LIMITS });
  port = Number(new URL(b.url).port);
  studentToken = await accessToken(await signIn(b, STUDENT));
  adminToken = await accessToken(await signIn(b, ADMIN));
  await addToDatabase(
    b,
    `create function public.texto_de(p_bytes int) returns text language sql as 'select repeat(''x'', p_bytes)';
     grant execute on function public.texto_de to anon;`,
    'texto_de',
    { p_bytes: 1 },
  );
}, 120_000);
afterAll(async () => {
  await b?.stop();
});

const rssMiB = () => memoryMiB(b.pid);

// What the server holds: its connections (client port to bytes it has not
// read yet), the sizes of the nameless files where bodies and answers wait
// instead of memory, and its threads.
function held(): { peers: Map<number, number>; files: number[]; threads: number } {
  const pid = b.pid;
  const inodes = new Set<string>();
  const files: number[] = [];
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    try {
      const target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
      const socket = /^socket:\[(\d+)\]$/.exec(target);
      if (socket) inodes.add(socket[1]);
      else if (target.includes('/storage/tmp/') && target.endsWith('(deleted)'))
        files.push(fs.statSync(`/proc/${pid}/fd/${fd}`).size);
    } catch {
      // closed meanwhile
    }
  }
  const peers = new Map<number, number>();
  for (const line of fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const f = line.trim().split(/\s+/);
    if (f.length > 9 && inodes.has(f[9]) && parseInt(f[1].split(':')[1], 16) === port)
      peers.set(parseInt(f[2].split(':')[1], 16), parseInt(f[4].split(':')[1], 16));
  }
  return { peers, files, threads: fs.readdirSync(`/proc/${pid}/task`).length };
}

// An ordinary request on a connection of its own, as a new page or app request
// makes it, or on the agent's kept connection.
function ordinary(path = '/rest/v1/rpc/meu_acesso', body = '{}', agent: http.Agent | false = false): Promise<{ status: number; ms: number }> {
  const started = performance.now();
  return new Promise((resolve, reject) => {
    const req = http.request(
      `${b.url}${path}`,
      {
        method: 'POST',
        agent,
        headers: { apikey: b.anonKey, authorization: `Bearer ${studentToken}`, 'content-type': 'application/json' },
      },
      (res) => {
        res.resume();
        res.on('error', reject);
        res.on('end', () => resolve({ status: res.statusCode ?? 0, ms: performance.now() - started }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

interface Attacker {
  socket: net.Socket;
  received: Buffer[];
  closed: boolean;
}

// Opens `count` connections from `from` that each send `head` and `body`
// then, every `everyMs`, one more byte (none when 0); `reading` false: they
// never read their answer.
async function attack(
  count: number,
  from: string,
  head: string,
  body: Buffer,
  everyMs: number,
  reading: boolean,
): Promise<Attacker[]> {
  const attackers = await Promise.all(
    Array.from({ length: count }, () => new Promise<Attacker>((resolve, reject) => {
      const socket = net.connect({ host: '127.0.0.1', port, localAddress: from });
      const a: Attacker = { socket, received: [], closed: false };
      socket.on('connect', () => resolve(a));
      socket.on('error', (e) => (a.closed ? undefined : socket.connecting ? reject(e) : undefined));
      socket.on('data', (d) => a.received.push(d));
      socket.on('close', () => (a.closed = true));
    })),
  );
  for (const a of attackers) {
    if (!reading) a.socket.pause();
    a.socket.write(head);
    a.socket.write(body);
    if (everyMs > 0) {
      const trickle = setInterval(() => (a.closed ? clearInterval(trickle) : a.socket.write('x')), everyMs);
      a.socket.on('close', () => clearInterval(trickle));
    }
  }
  return attackers;
}

const post = (path: string, length: number, key = '') =>
  `POST ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\ncontent-type: application/json\r\ncontent-length: ${length}\r\n` +
  (key ? `apikey: ${key}\r\nauthorization: Bearer ${key}\r\n` : '') +
  '\r\n';

describe('slow clients', () => {
  // [attack, opens it, the server has taken it on, the answers its sockets end with]
  it.each<[string, () => Promise<Attacker[]>, (h: ReturnType<typeof held>, attackers: Attacker[]) => boolean, RegExp]>([
    [
      'bodies of 1 MB sent a byte at a time, filling an address and the workers',
      async () => [
        ...(await attack(LIMITS.maxPerAddress, '127.0.0.1', post('/rest/v1/rpc/meu_acesso', 1_000_000), Buffer.from('{'), 500, true)),
        ...(await attack(24, '127.0.0.2', post('/rest/v1/rpc/meu_acesso', 1_000_000), Buffer.from('{'), 500, true)),
      ],
      // every worker is taken, waiting on an attacker
      (h, attackers) => attackers.every((a) => h.peers.has(a.socket.localPort!)) && h.threads > LIMITS.maxWorkers,
      /^HTTP\/1\.1 408 Request Timeout/,
    ],
    [
      'bodies of 4 MiB that never send their last byte',
      () => attack(10, '127.0.0.1', post('/rest/v1/rpc/meu_acesso', 4 * MiB, b.anonKey), Buffer.alloc(4 * MiB - 1, ' '), 0, true),
      // the server has read all they sent
      (h, attackers) => attackers.every((a) => h.peers.get(a.socket.localPort!) === 0 && a.socket.writableLength === 0),
      /^HTTP\/1\.1 408 Request Timeout/,
    ],
    [
      'answers of 20 MiB that are never read',
      () => {
        const body = Buffer.from(JSON.stringify({ p_bytes: 20 * MiB }));
        return attack(4, '127.0.0.1', post('/rest/v1/rpc/texto_de', body.length, b.anonKey), body, 0, false);
      },
      (h) => h.files.filter((size) => size > 10 * MiB).length === 4,
      /^HTTP\/1\.1 200/,
    ],
  ])('%s', async (_name, open, taken, ending) => {
    const before = rssMiB();
    // This client's own connections, idle since the setup, make room for the
    // attack only once they have waited past the grace.
    await new Promise((r) => setTimeout(r, GRACE_MS));
    const attackers = await open();
    try {
      await waitUntil(() => taken(held(), attackers), 'the attack to reach the server');
      // An answer moving to its file is still in memory until the move ends:
      // what counts is that memory comes back while the attack still holds.
      await waitUntil(
        () => rssMiB() - before < 24,
        () => `memory to stay under 24 MiB more while the attack holds (now ${(rssMiB() - before).toFixed(1)} MiB)`,
        GRACE_MS,
      );
      expect(taken(held(), attackers)).toBe(true);
      // Once the attackers' requests are old enough to be judged, none of them
      // keeps an ordinary request from the same address out.
      await new Promise((r) => setTimeout(r, GRACE_MS));
      const answers = [];
      for (let i = 0; i < 10; i++) answers.push(await ordinary());
      expect(answers.map((a) => a.status)).toEqual(Array(10).fill(200));
      // Each is given up within a few windows, and what it held is let go;
      // one that never read finds its answer cut short when it finally does.
      const within = 5 * LIMITS.rateWindowMs;
      await waitUntil(() => held().files.length === 0, 'the waiting files to go', within);
      for (const a of attackers) a.socket.resume();
      await waitUntil(() => attackers.every((a) => a.closed), 'every attacker to be cut off', within);
      for (const a of attackers) expect(Buffer.concat(a.received).toString('latin1')).toMatch(ending);
      for (const a of attackers) expect(Buffer.concat(a.received).length).toBeLessThan(20 * MiB);
      expect(rssMiB() - before).toBeLessThan(24);
    } finally {
      for (const a of attackers) a.socket.destroy();
    }
  }, 60_000);
});

describe('an address whose every connection trickles a body', () => {
  it('still has its ordinary requests answered, new and kept alive, while each attacker comes back as soon as it is cut', async () => {
    let stopping = false;
    let reopened = 0;
    const sockets = new Set<net.Socket>();
    const head = post('/rest/v1/rpc/meu_acesso', 1_000_000);
    const besiege = (from: string) => {
      const socket = net.connect({ host: '127.0.0.1', port, localAddress: from });
      sockets.add(socket);
      const trickle = setInterval(() => socket.write('x'), 20_000);
      socket.on('connect', () => socket.write(`${head}{`));
      socket.on('data', () => {});
      socket.on('error', () => {});
      socket.on('close', () => {
        clearInterval(trickle);
        sockets.delete(socket);
        if (stopping) return;
        reopened++;
        besiege(from);
      });
    };
    // One address at its bound, and enough from another that every worker is taken.
    for (let i = 0; i < LIMITS.maxPerAddress; i++) besiege('127.0.0.1');
    for (let i = 0; i < LIMITS.maxWorkers - LIMITS.maxPerAddress + 8; i++) besiege('127.0.0.2');
    const kept = new http.Agent({ keepAlive: true, maxSockets: 1 });
    try {
      await waitUntil(() => held().threads > LIMITS.maxWorkers, 'the attack to take every worker');
      await new Promise((r) => setTimeout(r, GRACE_MS));
      const answers: Promise<{ status: number }>[] = [];
      for (let i = 0; i < 30; i++) {
        answers.push(ordinary(), ordinary(undefined, undefined, kept));
        await new Promise((r) => setTimeout(r, 100));
      }
      const statuses = await Promise.all(answers.map((a) => a.then((r) => r.status, (e: Error) => e.message)));
      expect(statuses).toEqual(Array(60).fill(200));
      // The attackers were cut, and came back, all along.
      expect(reopened).toBeGreaterThan(0);
    } finally {
      stopping = true;
      kept.destroy();
      for (const socket of sockets) socket.destroy();
    }
  }, 60_000);
});

describe('many large bodies at once', () => {
  it('are handled a few at a time: memory stays far below what all of them at once would take', async () => {
    // 8 MiB that are not JSON: the parser's costliest way through a body
    const body = Buffer.concat([Buffer.alloc(8 * MiB - 1, ' '), Buffer.from('x')]);
    resetPeakMemory(b.pid);
    const before = rssMiB();
    const attackers = await attack(40, '127.0.0.1', post('/rest/v1/rpc/meu_acesso', body.length, b.anonKey), body, 0, true);
    try {
      const answered = (a: Attacker) => /^HTTP\/1\.1 400 [\s\S]*PGRST102/.test(Buffer.concat(a.received).toString('latin1'));
      await waitUntil(() => attackers.every(answered), 'every body to be answered', 60_000);
      expect(memoryMiB(b.pid, 'VmHWM') - before).toBeLessThan(400);
    } finally {
      for (const a of attackers) a.socket.destroy();
    }
  }, 90_000);
});

describe('a poor but real link', () => {
  // [what, the request's head and body, pause between pieces sent, pause after each piece read,
  //  the length of the answer's body when it matters]
  it.each<[string, () => [string, Buffer], number, number, number | null]>([
    [
      'uploads a 2 MiB material at about 800 KiB/s, with a stall of 1.5 s',
      () => {
        const name = `a0000000-0000-4000-8000-000000000003/${crypto.randomUUID()}.pdf`;
        const head =
          `POST /storage/v1/object/materiais/${name} HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: ${b.anonKey}\r\n` +
          `authorization: Bearer ${adminToken}\r\nx-upsert: false\r\ncontent-type: application/pdf\r\n` +
          `content-length: ${2 * MiB}\r\nconnection: close\r\n\r\n`;
        return [head, Buffer.alloc(2 * MiB, 7)];
      },
      50,
      0,
      null,
    ],
    [
      'takes an answer of 8 MiB in pieces with pauses',
      () => {
        const body = JSON.stringify({ p_bytes: 8 * MiB });
        const head = post('/rest/v1/rpc/texto_de', body.length, b.anonKey).replace('\r\n\r\n', '\r\nconnection: close\r\n\r\n');
        return [head, Buffer.from(body)];
      },
      0,
      15,
      8 * MiB + 2,
    ],
  ])('%s', async (_name, request, sendEveryMs, readPauseMs, answerLength) => {
    const [head, body] = request();
    const socket = net.connect({ host: '127.0.0.1', port });
    const received: Buffer[] = [];
    const ended = new Promise<void>((resolve, reject) => {
      socket.on('close', () => resolve());
      socket.on('error', reject);
    });
    socket.on('data', (d) => {
      received.push(d);
      if (readPauseMs > 0) {
        socket.pause();
        setTimeout(() => socket.resume(), readPauseMs);
      }
    });
    socket.write(head);
    const piece = 40 * 1024;
    for (let at = 0; at < body.length; at += piece) {
      socket.write(body.subarray(at, at + piece));
      if (sendEveryMs > 0) await new Promise((r) => setTimeout(r, at === 40 * piece ? 1500 : sendEveryMs));
    }
    await ended;
    const answer = Buffer.concat(received).toString('latin1');
    expect(answer.slice(0, 200)).toMatch(/^HTTP\/1\.1 200 /);
    if (answerLength !== null) expect(answer.length - answer.indexOf('\r\n\r\n') - 4).toBe(answerLength);
  }, 60_000);
});
