// The whole local back end for tests: a temporary data folder, free ports and
// the keys of .local/backend.env. Runs under Node (vitest) and Deno alike.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
// Deno reads the module's types and finds no error, so @ts-expect-error would fail there.
// eslint-disable-next-line @typescript-eslint/ban-ts-comment
// @ts-ignore: a plain ES module without type declarations
import { start } from '../../../scripts/lib/local-backend.mjs';

export interface Mail {
  to: string;
  subject: string;
  text: string;
  sent_at: string;
}

export interface LocalBackend {
  url: string;
  anonKey: string;
  serviceKey: string;
  /** The back end's process id: another one after the launcher restarts it. */
  readonly pid: number;
  /** Every e-mail the back end would have sent, newest first. */
  outbox(): Promise<Mail[]>;
  /** The six-digit code of the newest sign-in e-mail to this address (waits briefly for it). */
  lastCode(email: string): Promise<string>;
  stop(): Promise<void>;
  /**
   * The uploads the server is receiving or storing right now: the files of its
   * spool folder, where a request body waits until it is stored or given up.
   */
  uploadsInProgress(): string[];
  /** The database alone, for tests of outages and for benchmarks (psql's output for its arguments). */
  database: { stop(): Promise<void>; start(): Promise<void>; psql(...args: string[]): Promise<string> };
}

export interface StartOptions {
  port?: number;
  /**
   * Seconds between two codes to one address. Tests sign the same people in
   * again and again, so 1 unless given; 'configured' keeps the project's
   * setting (supabase/config.toml), as `make run` has it.
   */
  otpRateSeconds?: number | 'configured';
  /** Start the functions runner (default true). */
  functions?: boolean;
  /** The HTTP server's bounds, small for tests of slow clients (the server's defaults otherwise). */
  httpLimits?: { maxWorkers?: number; maxPerAddress?: number; minRate?: number; rateWindowMs?: number };
}

export async function startBackend(options: StartOptions = {}): Promise<LocalBackend> {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-backend-'));
  let started: Pick<LocalBackend, 'url' | 'anonKey' | 'serviceKey' | 'pid' | 'stop' | 'database'>;
  try {
    started = await start({
      dataDir,
      port: options.port ?? 0,
      otpRateSeconds: options.otpRateSeconds === 'configured' ? undefined : (options.otpRateSeconds ?? 1),
      functions: options.functions ?? true,
      httpLimits: options.httpLimits,
      log: process.env.BACKEND_LOG === '1',
    });
  } catch (e) {
    fs.rmSync(dataDir, { recursive: true, force: true });
    throw e;
  }
  const outbox = async (): Promise<Mail[]> => {
    const res = await fetch(`${started.url}/local/v1/outbox`);
    if (!res.ok) throw new Error(`outbox: ${res.status}`);
    return (await res.json()) as Mail[];
  };
  return {
    url: started.url,
    anonKey: started.anonKey,
    serviceKey: started.serviceKey,
    get pid() {
      return started.pid;
    },
    outbox,
    database: started.database,
    async lastCode(email: string) {
      const to = email.trim().toLowerCase();
      const until = Date.now() + 5000;
      for (;;) {
        for (const mail of await outbox()) {
          const code = mail.to === to ? /\b(\d{6})\b/.exec(mail.text)?.[1] : undefined;
          if (code) return code;
        }
        if (Date.now() > until) throw new Error(`no code e-mailed to ${to}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    uploadsInProgress() {
      const spool = path.join(dataDir, 'storage', 'tmp');
      return fs.existsSync(spool) ? fs.readdirSync(spool) : [];
    },
    async stop() {
      await started.stop();
      fs.rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/**
 * A process's memory in MiB from /proc: resident now (VmRSS), or the most it
 * has held (VmHWM) since resetPeakMemory.
 */
export function memoryMiB(pid: number, which: 'VmRSS' | 'VmHWM' = 'VmRSS'): number {
  const kB = new RegExp(`${which}:\\s+(\\d+) kB`).exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1];
  if (kB === undefined) throw new Error(`no ${which} for process ${pid}`);
  return Number(kB) / 1024;
}

/** Starts the count of a process's peak memory (VmHWM) again from now. */
export function resetPeakMemory(pid: number): void {
  fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

/**
 * Runs SQL that adds what only some tests have (procedures, tables), then waits
 * until the REST layer knows the procedure `name`: it reads its catalogue again
 * on an unknown name, at most once a second.
 */
export async function addToDatabase(b: LocalBackend, statements: string, name: string, args: object): Promise<void> {
  await b.database.psql('-v', 'ON_ERROR_STOP=1', '-c', statements);
  // Each call on a connection of its own, closed once answered: one that fetch
  // keeps alive would count against the server's per-address bound, which
  // tests of slow clients fill to the last place.
  const status = () =>
    new Promise<number>((resolve, reject) => {
      const req = http.request(
        `${b.url}/rest/v1/rpc/${name}`,
        {
          method: 'POST',
          agent: false,
          headers: { apikey: b.serviceKey, authorization: `Bearer ${b.serviceKey}`, 'content-type': 'application/json' },
        },
        (res) => {
          res.resume();
          res.on('end', () => resolve(res.statusCode ?? 0));
        },
      );
      req.on('error', reject);
      req.end(JSON.stringify(args));
    });
  await waitUntil(async () => (await status()) !== 404, `${name} to reach the REST catalogue`);
}

/**
 * Waits until `probe` answers true, checking every 20 ms; fails after
 * `timeoutMs`, naming `what` (a function when the name should carry what was
 * seen by then, e.g. a process's output).
 */
export async function waitUntil(
  probe: () => boolean | Promise<boolean>,
  what: string | (() => string),
  timeoutMs = 10_000,
): Promise<void> {
  const end = Date.now() + timeoutMs;
  while (!(await probe())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${typeof what === 'string' ? what : what()}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
