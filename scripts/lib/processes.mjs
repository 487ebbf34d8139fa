// Child processes and ports for the scripts that start servers. Runs under
// Node and Deno alike.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// Ports are handed out from below the usual range of outgoing connections
// (32768 and up), so that a client's connection does not take one before its
// server does. A port is handed out once per process, and reserved for other
// processes by a file in the folder of the current half-minute, which holds
// for 30 to 60 s: long enough for its server to take it, after which the
// server holding it keeps it from being handed out again.
const FIRST_PORT = 20000;
const LAST_PORT = 32767;
const WINDOW_MS = 30_000;
const reservations = path.join(os.tmpdir(), 'orvane-ports');
const handedOut = new Set();
let nextPort = FIRST_PORT + Math.floor(Math.random() * (LAST_PORT - FIRST_PORT + 1));
let sweptBefore = 0;

function reserve(port) {
  const window = Math.floor(Date.now() / WINDOW_MS);
  const file = (w) => path.join(reservations, String(w), String(port));
  fs.mkdirSync(path.dirname(file(window)), { recursive: true });
  if (sweptBefore < window - 1) {
    sweptBefore = window - 1;
    for (const w of fs.readdirSync(reservations)) {
      if (Number(w) < sweptBefore) fs.rmSync(path.join(reservations, w), { recursive: true, force: true });
    }
  }
  try {
    fs.writeFileSync(file(window), String(process.pid), { flag: 'wx' });
  } catch (e) {
    if (e.code === 'EEXIST') return false;
    throw e;
  }
  // Made first, then the neighbours looked at: of two callers on either side
  // of a window's turn, at least the second sees the first.
  if (!fs.existsSync(file(window - 1)) && !fs.existsSync(file(window + 1))) return true;
  fs.rmSync(file(window), { force: true });
  return false;
}

function bindable(port) {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.unref();
    srv.once('error', () => resolve(false));
    srv.listen(port, '127.0.0.1', () => srv.close(() => resolve(true)));
  });
}

/** A loopback port that no other caller is handed, free now. */
export async function freePort() {
  for (let tries = 0; tries <= LAST_PORT - FIRST_PORT; tries++) {
    const port = nextPort;
    nextPort = port === LAST_PORT ? FIRST_PORT : port + 1;
    // taken before any wait, so that callers at the same time skip it
    if (handedOut.has(port)) continue;
    handedOut.add(port);
    if (reserve(port) && (await bindable(port))) return port;
  }
  // every port of the range reserved or in use: one the system picks, never
  // one this process handed out before
  for (;;) {
    const port = await systemPort();
    if (!handedOut.has(port)) {
      handedOut.add(port);
      return port;
    }
  }
}

function systemPort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

/** Runs a command to its end; resolves with its output, rejects on a non-zero exit. */
export function run(cmd, args, opts = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    child.on('error', reject);
    child.on('exit', (code) =>
      code === 0 ? resolve(out) : reject(new Error(`${cmd} ${args.join(' ')} failed (${code}):\n${out}`)),
    );
  });
}

/** Starts a long-running child and resolves once its output matches `ready`. */
export function startChild(name, cmd, args, env, ready, log, timeoutMs) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let settled = false;
    let early = '';
    const timer = setTimeout(() => {
      if (settled) return;
      settled = true;
      child.kill('SIGTERM');
      reject(new Error(`${name} did not start in ${timeoutMs} ms:\n${early}`));
    }, timeoutMs);
    const onData = (stream) => (d) => {
      const text = d.toString();
      if (!settled) early += text;
      if (log) stream.write(text.replace(/^/gm, `[${name}] `).replace(/\[[^\]]+\] $/, ''));
      if (!settled && ready.test(early)) {
        settled = true;
        clearTimeout(timer);
        resolve(child);
      }
    };
    child.stdout.on('data', onData(process.stdout));
    child.stderr.on('data', onData(process.stderr));
    child.on('error', (e) => {
      if (!settled) {
        settled = true;
        clearTimeout(timer);
        reject(e);
      }
    });
    child.on('exit', (code) => {
      if (!settled) {
        settled = true;
        clearTimeout(timer);
        reject(new Error(`${name} ended (${code}) before it was ready:\n${early}`));
      }
    });
  });
}

/**
 * Keeps a child running: when it ends without being asked to, writes one line
 * saying how it ended and starts it again at once, pausing longer (up to 10 s)
 * while it keeps ending soon after its starts. `launch` starts one (as
 * startChild does); `first` is the one already running. Answers the current
 * child's pid and stop(), after which nothing is started again.
 */
export function keepRunning(name, launch, first) {
  let current = first;
  let stopping = false;
  let pause = 0;
  const longerPause = () => (pause = Math.min(Math.max(pause * 2, 500), 10_000));
  const watch = (child) => {
    const startedAt = Date.now();
    child.once('exit', (code, signal) => {
      if (stopping) return;
      const how = signal ? `pelo sinal ${signal}` : `com o código ${code}`;
      console.error(`[${name}] terminou sem ser pedido (${how}); reiniciando.`);
      if (Date.now() - startedAt > 30_000) pause = 0;
      else longerPause();
      const again = async () => {
        if (stopping) return;
        try {
          const next = await launch();
          current = next;
          if (stopping) return stopChild(next);
          watch(next);
        } catch (e) {
          console.error(`[${name}] não reiniciou: ${e.message.split('\n')[0]}`);
          longerPause();
          setTimeout(again, pause);
        }
      };
      setTimeout(again, pause);
    });
  };
  watch(first);
  return {
    get pid() {
      return current.pid;
    },
    get child() {
      return current;
    },
    stop() {
      stopping = true;
      return stopChild(current);
    },
  };
}

export function stopChild(child) {
  return new Promise((resolve) => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill('SIGTERM');
  });
}

/**
 * The process listening on a loopback TCP port, as "name (pid N, in DIR)", or
 * null when it cannot be told (nothing listens, or ss is missing).
 */
export function whoListens(port) {
  let out;
  try {
    out = execFileSync('ss', ['-Hltnp', `sport = :${port}`], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return null;
  }
  const m = /users:\(\("([^"]+)",pid=(\d+)/.exec(out);
  if (!m) return null;
  // ss shortens names to 15 characters; the executable's own name is whole
  const read = (what) => {
    try {
      return fs.readlinkSync(`/proc/${m[2]}/${what}`);
    } catch {
      return ''; // another user's process
    }
  };
  const exe = read('exe').replace(/ \(deleted\)$/, '');
  return { name: exe ? exe.slice(exe.lastIndexOf('/') + 1) : m[1], pid: Number(m[2]), dir: read('cwd') };
}
