// The whole local back end as a library: a private PostgreSQL cluster
// (bootstrap, migrations and seed on the first start), the functions runner and
// the back end itself, then the seed's files on the first start. The back end
// and the runner are started again when they end unasked, with one line saying
// how they ended. Runs under Node and Deno alike.
//
// start({dataDir, port, functionsPort, pgPort, seed, otpRateSeconds, log, functions, build})
// answers {url, outboxUrl, anonKey, serviceKey, pid, database, stop()}.
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseEnvFile } from '../config.mjs';
import { freePort, keepRunning, run, startChild } from './processes.mjs';
import { uploadSeedFiles } from './seed-files.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const localdb = path.join(root, 'scripts', 'localdb.sh');
// The build folder that make uses (BUILD, relative to the repository's root).
const defaultBuild = process.env.BUILD || 'build';
const runnerScript = path.join(root, 'local-backend', 'functions-runner', 'start.sh');
const denoBinary = path.join(root, 'web', 'node_modules', '.bin', 'deno');

/** The local settings (.local/backend.env), made on first use. */
export function settings() {
  const file = path.join(root, '.local', 'backend.env');
  let env = parseEnvFile(file);
  if (!env.JWT_SECRET || !env.PUBLIC_ACCESS_KEY || !env.SERVICE_KEY) {
    execFileSync('node', [path.join(root, 'scripts', 'config.mjs'), 'ensure'], { stdio: 'inherit' });
    env = parseEnvFile(file);
  }
  if (!env.JWT_SECRET) throw new Error(`${file} has no JWT_SECRET`);
  return env;
}

/** Whether a local back end answers at url at all. */
export async function answers(url) {
  // A listener that drops the connection unanswered can leave fetch pending
  // with nothing else keeping the process alive: bound it with a timer.
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), 3000);
  try {
    return (await fetch(`${url}/local/v1/health`, { signal: abort.signal })).ok;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Whether the back end at url takes this checkout's keys: another checkout's
 * refuses them as an invalid key, where ours lets the database's own rules answer.
 */
export async function takesOurKeys(url) {
  const key = settings().PUBLIC_ACCESS_KEY;
  try {
    const res = await fetch(`${url}/rest/v1/setores?select=id&limit=1`, {
      headers: { apikey: key, authorization: `Bearer ${key}` },
    });
    const body = await res.json().catch(() => ({}));
    return res.status < 500 && body.code !== 'PGRST301';
  } catch {
    return false;
  }
}

// Waits for its stdin to close, which the system does however the launcher
// ends; unless the launcher said "stopped" first, ends every process bearing
// the launch's mark in its environment and stops the database.
const guardScript = `
trap '' INT TERM HUP
last=
while IFS= read -r line; do last="$line"; done
[ "$last" = stopped ] && exit 0
for f in /proc/[0-9]*/environ; do
  if tr '\\0' '\\n' <"$f" 2>/dev/null | grep -qxF "ORVANE_LAUNCH=$1"; then
    p="\${f#/proc/}"; kill -TERM "\${p%/environ}" 2>/dev/null
  fi
done
exec bash "$2" stop "$3"
`;

/**
 * Should this process end without stop() (killed, or its test worker torn
 * down), what it started must not outlive it: a guard of its own session,
 * holding the reading end of a pipe from this process, ends the back end and
 * the runner (restarted ones and ones still starting too: it finds them by a
 * mark in their environment) and stops the database. Answers that mark and
 * release(), which sends the guard away with nothing to do.
 */
function guard(dbDir) {
  const mark = crypto.randomUUID();
  const child = spawn('bash', ['-c', guardScript, 'guard', mark, localdb, dbDir], {
    detached: true,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  child.unref();
  child.stdin.unref();
  child.stdin.on('error', () => {}); // a guard already gone
  return { mark, release: () => child.stdin.end('stopped\n') };
}

async function waitHealthy(url, timeoutMs) {
  const until = Date.now() + timeoutMs;
  while (!(await answers(url))) {
    if (Date.now() > until) throw new Error(`${url} did not become healthy`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Starts PostgreSQL, the functions runner and the back end on loopback.
 * dataDir keeps the database, the stored objects and the chosen database port.
 * @param {{dataDir?: string, port?: number, functionsPort?: number, pgPort?: number,
 *   seed?: boolean, otpRateSeconds?: number, log?: boolean, functions?: boolean,
 *   httpLimits?: {maxWorkers?: number, maxPerAddress?: number, minRate?: number, rateWindowMs?: number},
 *   build?: string}} [options]
 * httpLimits: the HTTP server's bounds, made small by tests of slow clients.
 * build: the build folder whose back end runs (relative to the repository's
 * root), BUILD or build by default; benchmarks set it to compare another build.
 */
export async function start({
  dataDir,
  port = 54321,
  functionsPort,
  pgPort,
  seed = true,
  otpRateSeconds,
  log = false,
  functions = true,
  httpLimits = {},
  build = defaultBuild,
} = {}) {
  if (!dataDir) throw new Error('start: dataDir is required');
  const executable = path.resolve(root, build, 'local-backend', 'orvane-local-backend');
  if (!fs.existsSync(executable)) {
    throw new Error(`${executable} is missing: build it first (make backend or make build)`);
  }
  const env = settings();
  dataDir = path.resolve(dataDir);
  fs.mkdirSync(dataDir, { recursive: true });
  const dbDir = path.join(dataDir, 'db');
  const portFile = path.join(dataDir, 'db-port');
  // A data folder keeps its database port, so a cluster left running is found again.
  pgPort = pgPort ?? (fs.existsSync(portFile) ? Number(fs.readFileSync(portFile, 'utf8')) : await freePort());
  fs.writeFileSync(portFile, String(pgPort));
  await run('bash', [localdb, 'start', dbDir, String(pgPort)]);

  const watch = guard(dbDir);
  // The back end and the runner, each started again should it end unasked.
  const children = [];
  // If this process ends without stop() (an aborted test run), take the
  // database and the children down with it rather than leave them running.
  const onExit = () => {
    for (const { child: c } of children) if (c.exitCode === null) c.kill('SIGTERM');
    try {
      execFileSync('bash', [localdb, 'stop', dbDir], { stdio: 'ignore' });
    } catch {
      // already down
    }
  };
  process.once('exit', onExit);
  const stop = async () => {
    process.removeListener('exit', onExit);
    await Promise.all(children.map((c) => c.stop()));
    await run('bash', [localdb, 'stop', dbDir]).catch(() => {});
    watch.release();
  };
  try {
    await run('bash', [localdb, 'apply', dbDir, String(pgPort), ...(seed ? ['--seed'] : [])]);
    if (port === 0) port = await freePort();
    const url = `http://127.0.0.1:${port}`;
    const useRunner = functions && fs.existsSync(runnerScript) && fs.existsSync(denoBinary);
    functionsPort = useRunner ? (functionsPort ?? (await freePort())) : 0;

    const startBackend = () => startChild(
      'backend',
      executable,
      [],
      {
        ...process.env,
        ORVANE_LAUNCH: watch.mark,
        JWT_SECRET: env.JWT_SECRET,
        DATABASE_URL: `host=${dbDir} port=${pgPort} user=postgres dbname=postgres`,
        DATA_DIR: dataDir,
        PORT: String(port),
        BACKEND_URL: url,
        FUNCTIONS_PORT: String(functionsPort),
        // the sign-in settings of the hosted project apply here too
        PROJECT_CONFIG: path.join(root, 'supabase', 'config.toml'),
        ...(otpRateSeconds !== undefined ? { OTP_RATE_SECONDS: String(otpRateSeconds) } : {}),
        ...Object.fromEntries(
          [
            ['HTTP_MAX_WORKERS', httpLimits.maxWorkers],
            ['HTTP_MAX_PER_ADDRESS', httpLimits.maxPerAddress],
            ['HTTP_MIN_RATE', httpLimits.minRate],
            ['HTTP_RATE_WINDOW_MS', httpLimits.rateWindowMs],
          ].filter(([, v]) => v !== undefined).map(([k, v]) => [k, String(v)]),
        ),
      },
      /listening on/,
      log,
      60_000,
    );
    const backend = keepRunning('backend', startBackend, await startBackend());
    children.push(backend);
    await waitHealthy(url, 30_000);

    if (useRunner) {
      const startRunner = () => startChild(
        'functions',
        'bash',
        [runnerScript],
        {
          ...process.env,
          ORVANE_LAUNCH: watch.mark,
          PORT: String(functionsPort),
          SUPABASE_URL: url,
          SUPABASE_ANON_KEY: env.PUBLIC_ACCESS_KEY,
          SUPABASE_SERVICE_ROLE_KEY: env.SERVICE_KEY,
          MAIL_MODE: 'local',
        },
        /functions runner on/,
        log,
        180_000,
      );
      children.push(keepRunning('functions', startRunner, await startRunner()));
    }

    const marker = path.join(dataDir, 'seed-files-uploaded');
    if (seed && !fs.existsSync(marker)) {
      await uploadSeedFiles(url, env.SERVICE_KEY);
      fs.writeFileSync(marker, new Date().toISOString() + '\n');
    }
    return {
      url,
      outboxUrl: `${url}/local/v1/outbox`,
      anonKey: env.PUBLIC_ACCESS_KEY,
      serviceKey: env.SERVICE_KEY,
      // the back end's process now: another one after a restart
      get pid() {
        return backend.pid;
      },
      // for tests of outages and for benchmarks: the database alone, under the running back end
      database: {
        stop: () => run('bash', [localdb, 'stop', dbDir]).then(() => {}),
        start: () => run('bash', [localdb, 'start', dbDir, String(pgPort)]).then(() => {}),
        psql: (...args) => run('bash', [localdb, 'psql', dbDir, String(pgPort), ...args]),
      },
      stop,
    };
  } catch (e) {
    await stop();
    throw e;
  }
}
