#!/usr/bin/env node
// The local back end from the command line (the library is lib/local-backend.mjs).
//
//   node scripts/backend.mjs [--data DIR] [--port N]   foreground; Ctrl-C stops everything
//   node scripts/backend.mjs [--data DIR] [--port N] [--web DIR PORT] --run CMD [ARGS…]
//        runs CMD with the back end up (started for it unless this checkout's
//        already answers on the port) and, with --web, the built front end served
//        for the browser; stops what it started when CMD ends
//
// Only what is ours is used: a port held by anything else stops the start with
// one line that says what holds it and how to stop it.
import { spawn } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { answers, start, takesOurKeys } from './lib/local-backend.mjs';
import { whoListens } from './lib/processes.mjs';
import { serveWeb } from './serve-web.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

function parseArgs(argv) {
  const out = { dataDir: path.join(root, '.local', 'backend'), port: 54321, web: null, command: null };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--data') out.dataDir = argv[++i];
    else if (argv[i] === '--port') out.port = Number(argv[++i]);
    else if (argv[i] === '--web') out.web = { dir: argv[++i], port: Number(argv[++i]) };
    else if (argv[i] === '--run') {
      out.command = argv.slice(i + 1);
      break;
    } else throw new Error(`unknown argument: ${argv[i]}`);
  }
  return out;
}

function portFree(port) {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.once('error', () => resolve(false));
    srv.listen(port, '127.0.0.1', () => srv.close(() => resolve(true)));
  });
}

/** Ends the start with one line naming what holds the port and how to stop it. */
function refuse(what, port) {
  const who = whoListens(port);
  if (!who) {
    console.error(`${what}. Encerre o programa que usa a porta ${port} e tente de novo.`);
  } else {
    const where = who.dir ? `, em ${who.dir}` : '';
    console.error(`${what}: ${who.name} (processo ${who.pid}${where}). Encerre-o com "kill ${who.pid}" e tente de novo.`);
  }
  process.exit(1);
}

/** The back end of this checkout on the port: null when one already answers, else the started one. */
async function ensureBackend(args) {
  const url = `http://127.0.0.1:${args.port}`;
  if (await answers(url)) {
    if (await takesOurKeys(url)) return null;
    refuse(`A porta ${args.port} já tem o back end de outra cópia do projeto, com outras chaves`, args.port);
  }
  if (!(await portFree(args.port))) refuse(`A porta ${args.port}, do back end local, está ocupada`, args.port);
  return start(args);
}

async function runWithBackend({ command, web, ...args }) {
  let webServer = null;
  if (web) {
    webServer = await serveWeb(web.dir, web.port).catch((e) => {
      if (e.code === 'EADDRINUSE') refuse(`A porta ${web.port}, da área do administrador no navegador, está ocupada`, web.port);
      throw e;
    });
    console.log(`Área do administrador no navegador: http://127.0.0.1:${web.port}`);
  }
  // Logged, so that the mails of the outbox (sign-in codes) show as they are sent.
  const b = await ensureBackend({ ...args, log: true });
  if (b) console.log(`Back end local: ${b.url} (caixa de saída: ${b.outboxUrl})`);
  const child = spawn(command[0], command.slice(1), { stdio: 'inherit' });
  const forward = (sig) => child.kill(sig);
  process.on('SIGINT', forward);
  process.on('SIGTERM', forward);
  const code = await new Promise((resolve) => child.on('exit', (c, sig) => resolve(c ?? (sig ? 1 : 0))));
  webServer?.close();
  await b?.stop();
  process.exit(code);
}

const args = parseArgs(process.argv.slice(2));
if (args.command) await runWithBackend(args);
const b = await ensureBackend({ ...args, log: true });
if (!b) {
  console.log(`O back end local desta cópia já responde em http://127.0.0.1:${args.port}.`);
  process.exit(0);
}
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
