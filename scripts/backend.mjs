#!/usr/bin/env node
// Starts the whole local back end: a private PostgreSQL cluster (bootstrap,
// migrations and seed on the first start), the functions runner and the back
// end itself, then uploads the seed's files through the back end's own
// storage API on the first start.
//
//   node scripts/backend.mjs [--data DIR] [--port N]   foreground; Ctrl-C stops everything
//   node scripts/backend.mjs [--data DIR] [--port N] --run CMD [ARGS…]
//        runs CMD with the back end up (started for it unless one already answers
//        on the port), and stops what it started when CMD ends
//
// As a module: start({dataDir, port, functionsPort, pgPort, seed, otpRateSeconds, log})
// answers {url, outboxUrl, anonKey, serviceKey, stop()}. Runs under Node and Deno alike.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseEnvFile } from './config.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const localdb = path.join(root, 'scripts', 'localdb.sh');
const executable = path.join(process.env.BUILD_DIR ?? path.join(root, 'build'), 'local-backend', 'orvane-local-backend');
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

export function freePort() {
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

function run(cmd, args, opts = {}) {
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

// Starts a long-running child and resolves once a line matches `ready`.
function startChild(name, cmd, args, env, ready, log, timeoutMs) {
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

function stopChild(child) {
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

// The seed's files are drawn once per checkout and reused by every data folder.
async function seedFiles() {
  const manifest = JSON.parse(fs.readFileSync(path.join(root, 'supabase', 'seed-files', 'manifest.json'), 'utf8'));
  const dir = path.join(root, '.local', 'seed-files');
  const complete = () => manifest.every((m) => fs.existsSync(path.join(dir, m.file)));
  if (!complete()) {
    // Drawn aside and moved into place whole, and a complete folder is never
    // removed: parallel test runs may race here, and one may be reading it.
    const tmp = `${dir}.tmp-${process.pid}-${Date.now()}`;
    await run('bash', [path.join(root, 'supabase', 'seed-files', 'make.sh'), tmp]);
    if (!complete() && fs.existsSync(dir)) {
      // leftovers of an interrupted run: move them aside before taking the place
      const old = `${dir}.old-${process.pid}-${Date.now()}`;
      try {
        fs.renameSync(dir, old);
        fs.rmSync(old, { recursive: true, force: true });
      } catch {
        // another run moved them already
      }
    }
    try {
      fs.renameSync(tmp, dir);
    } catch {
      // another run put its complete folder in place first
    }
    fs.rmSync(tmp, { recursive: true, force: true });
    if (!complete()) {
      throw new Error(`seed files missing in ${dir}`);
    }
  }
  return manifest.map((m) => ({ ...m, path: path.join(dir, m.file) }));
}

async function uploadSeedFiles(url, serviceKey) {
  for (const f of await seedFiles()) {
    const res = await fetch(`${url}/storage/v1/object/${f.bucket}/${f.name}`, {
      method: 'POST',
      headers: {
        apikey: serviceKey,
        authorization: `Bearer ${serviceKey}`,
        'content-type': f.contentType,
        'x-upsert': 'true',
        'cache-control': 'max-age=3600',
      },
      body: fs.readFileSync(f.path),
    });
    if (!res.ok) throw new Error(`seed upload ${f.bucket}/${f.name}: ${res.status} ${await res.text()}`);
  }
}

async function waitHealthy(url, timeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      const res = await fetch(`${url}/local/v1/health`);
      if (res.ok) return;
    } catch {
      // not up yet
    }
    if (Date.now() > until) throw new Error(`${url} did not become healthy`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Starts PostgreSQL, the functions runner and the back end on loopback.
 * dataDir keeps the database, the stored objects and the chosen database port.
 * @param {{dataDir?: string, port?: number, functionsPort?: number, pgPort?: number,
 *   seed?: boolean, otpRateSeconds?: number, log?: boolean, functions?: boolean}} [options]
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
} = {}) {
  if (!dataDir) throw new Error('start: dataDir is required');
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

  const children = [];
  // If this process ends without stop() (an aborted test run), take the
  // database and the children down with it rather than leave them running.
  const onExit = () => {
    for (const c of children) if (c.exitCode === null) c.kill('SIGTERM');
    try {
      execFileSync('bash', [localdb, 'stop', dbDir], { stdio: 'ignore' });
    } catch {
      // already down
    }
  };
  process.once('exit', onExit);
  const stop = async () => {
    process.removeListener('exit', onExit);
    await Promise.all(children.map(stopChild));
    await run('bash', [localdb, 'stop', dbDir]).catch(() => {});
  };
  try {
    await run('bash', [localdb, 'apply', dbDir, String(pgPort), ...(seed ? ['--seed'] : [])]);
    if (port === 0) port = await freePort();
    const url = `http://127.0.0.1:${port}`;
    const useRunner = functions && fs.existsSync(runnerScript) && fs.existsSync(denoBinary);
    functionsPort = useRunner ? (functionsPort ?? (await freePort())) : 0;

    const backend = await startChild(
      'backend',
      executable,
      [],
      {
        ...process.env,
        JWT_SECRET: env.JWT_SECRET,
        DATABASE_URL: `host=${dbDir} port=${pgPort} user=postgres dbname=postgres`,
        DATA_DIR: dataDir,
        PORT: String(port),
        BACKEND_URL: url,
        FUNCTIONS_PORT: String(functionsPort),
        ...(otpRateSeconds !== undefined ? { OTP_RATE_SECONDS: String(otpRateSeconds) } : {}),
      },
      /listening on/,
      log,
      60_000,
    );
    children.push(backend);
    await waitHealthy(url, 30_000);

    if (useRunner) {
      const runner = await startChild(
        'functions',
        'bash',
        [runnerScript],
        {
          ...process.env,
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
      children.push(runner);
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
      pid: backend.pid,
      // for tests of outages: the database alone, under the running back end
      database: {
        stop: () => run('bash', [localdb, 'stop', dbDir]).then(() => {}),
        start: () => run('bash', [localdb, 'start', dbDir, String(pgPort)]).then(() => {}),
      },
      stop,
    };
  } catch (e) {
    await stop();
    throw e;
  }
}

function parseArgs(argv) {
  const out = { dataDir: path.join(root, '.local', 'backend'), port: 54321, command: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--data') out.dataDir = argv[++i];
    else if (argv[i] === '--port') out.port = Number(argv[++i]);
    else if (argv[i] === '--run') {
      out.command = argv.slice(i + 1);
      break;
    } else throw new Error(`unknown argument: ${argv[i]}`);
  }
  return out;
}

async function answers(url) {
  try {
    return (await fetch(`${url}/local/v1/health`)).ok;
  } catch {
    return false;
  }
}

async function runWithBackend({ command, ...args }) {
  const url = `http://127.0.0.1:${args.port}`;
  const b = (await answers(url)) ? null : await start(args);
  if (b) console.log(`Back end local: ${b.url} (caixa de saída: ${b.outboxUrl})`);
  const child = spawn(command[0], command.slice(1), { stdio: 'inherit' });
  const forward = (sig) => child.kill(sig);
  process.on('SIGINT', forward);
  process.on('SIGTERM', forward);
  const code = await new Promise((resolve) => child.on('exit', (c, sig) => resolve(c ?? (sig ? 1 : 0))));
  await b?.stop();
  process.exit(code);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = parseArgs(process.argv.slice(2));
  if (args.command) await runWithBackend(args);
  const b = await start({ ...args, log: true });
  console.log(`\nBack end local:  ${b.url}`);
  console.log(`Caixa de saída:  ${b.outboxUrl}`);
  console.log('Ctrl-C encerra.\n');
  let stopping = false;
  const end = async () => {
    if (stopping) return;
    stopping = true;
    await b.stop();
    process.exit(0);
  };
  process.on('SIGINT', end);
  process.on('SIGTERM', end);
}
