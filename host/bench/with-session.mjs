#!/usr/bin/env node
// Signs the demo student in at the back end URL (its code read from the back
// end's outbox) and runs the command with the sign-in as the page's back-end
// client stores it, in ORVANE_BENCH_SESSION.
//
//   node host/bench/with-session.mjs URL CMD [ARGS…]
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseEnvFile } from '../../scripts/config.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// The page's client keeps its sign-in through this part of it.
const { GoTrueClient } = createRequire(path.join(root, 'web', 'package.json'))('@supabase/auth-js');
const [url, ...command] = process.argv.slice(2);
const key = parseEnvFile(path.join(root, '.local', 'backend.env')).PUBLIC_ACCESS_KEY;
const email = 'aluno@example.com';

const asked = await fetch(`${url}/functions/v1/solicitar-codigo`, {
  method: 'POST',
  headers: { apikey: key, Authorization: `Bearer ${key}`, 'Content-Type': 'application/json' },
  body: JSON.stringify({ email }),
});
if (!asked.ok) throw new Error(`solicitar-codigo: ${asked.status} ${await asked.text()}`);
let code;
for (let tries = 0; !code && tries < 100; tries++) {
  const mails = await (await fetch(`${url}/local/v1/outbox`)).json();
  code = mails.map((m) => (m.to === email ? /\b(\d{6})\b/.exec(m.text)?.[1] : undefined)).find(Boolean);
  if (!code) await new Promise((r) => setTimeout(r, 50));
}
if (!code) throw new Error(`no code e-mailed to ${email}`);

const kept = new Map();
const storage = {
  getItem: (k) => kept.get(k) ?? null,
  setItem: (k, v) => void kept.set(k, v),
  removeItem: (k) => void kept.delete(k),
};
const auth = new GoTrueClient({
  url: `${url}/auth/v1`,
  headers: { apikey: key, Authorization: `Bearer ${key}` },
  persistSession: true,
  autoRefreshToken: false,
  storageKey: 'orvane.sessao',
  storage,
});
const { error } = await auth.verifyOtp({ email, token: code, type: 'email' });
if (error) throw error;

const child = spawn(command[0], command.slice(1), {
  stdio: 'inherit',
  env: { ...process.env, ORVANE_BENCH_SESSION: kept.get('orvane.sessao') },
});
process.exitCode = await new Promise((resolve) => child.on('exit', (c) => resolve(c ?? 1)));
