#!/usr/bin/env node
// Resolves the one build-time configuration (config/orvane.conf, overridden by
// the environment) and makes the local settings the first time they are needed:
// .local/backend.env (the local back end's secret and the two keys derived from
// it) and the local updater key pair. Only public values leave this script.
//
//   node scripts/config.mjs json      the resolved public configuration as JSON
//   node scripts/config.mjs env       the same as KEY=value lines
//   node scripts/config.mjs ensure    only make the local settings
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const localDir = path.join(root, '.local');

export function parseEnvFile(file) {
  const out = {};
  if (!fs.existsSync(file)) return out;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const m = /^\s*([A-Z0-9_]+)\s*=\s*(.*?)\s*$/.exec(line);
    if (m && !line.trimStart().startsWith('#')) out[m[1]] = m[2];
  }
  return out;
}

const b64url = (buf) => Buffer.from(buf).toString('base64url');

export function signJwt(payload, secret) {
  const header = b64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
  const body = b64url(JSON.stringify(payload));
  const sig = crypto.createHmac('sha256', secret).update(`${header}.${body}`).digest();
  return `${header}.${body}.${b64url(sig)}`;
}

function writePrivate(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text, { mode: 0o600 });
}

function ensureBackendEnv(backendUrl) {
  const file = path.join(localDir, 'backend.env');
  const have = parseEnvFile(file);
  if (have.JWT_SECRET && have.PUBLIC_ACCESS_KEY && have.SERVICE_KEY) return have;
  const secret = crypto.randomBytes(32).toString('hex');
  const iat = Math.floor(Date.now() / 1000);
  const exp = iat + 10 * 365 * 24 * 3600;
  const env = {
    BACKEND_URL: backendUrl,
    JWT_SECRET: secret,
    PUBLIC_ACCESS_KEY: signJwt({ iss: 'supabase', ref: 'local', role: 'anon', iat, exp }, secret),
    SERVICE_KEY: signJwt({ iss: 'supabase', ref: 'local', role: 'service_role', iat, exp }, secret),
  };
  writePrivate(
    file,
    '# Local back end settings: made at the first start, never committed.\n' +
      Object.entries(env).map(([k, v]) => `${k}=${v}`).join('\n') + '\n',
  );
  return env;
}

// A minisign key pair for the local demo releases. The public half is the
// base64 text of a minisign public-key file; the secret half stays in .local.
function ensureUpdaterKey() {
  const pubFile = path.join(localDir, 'updater.pub');
  const keyFile = path.join(localDir, 'updater.key.json');
  if (fs.existsSync(pubFile) && fs.existsSync(keyFile)) {
    return fs.readFileSync(pubFile, 'utf8').trim();
  }
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const rawPub = publicKey.export({ format: 'jwk' }).x;
  const rawSeed = privateKey.export({ format: 'jwk' }).d;
  const keyId = crypto.randomBytes(8);
  const pubBytes = Buffer.concat([Buffer.from('Ed'), keyId, Buffer.from(rawPub, 'base64url')]);
  const idHex = Buffer.from(keyId).reverse().toString('hex').toUpperCase();
  const pubText = `untrusted comment: minisign public key ${idHex}\n${pubBytes.toString('base64')}\n`;
  const pubB64 = Buffer.from(pubText).toString('base64');
  writePrivate(
    keyFile,
    JSON.stringify({ keyId: keyId.toString('hex'), seed: rawSeed, publicKey: rawPub }, null, 2) + '\n',
  );
  fs.writeFileSync(pubFile, pubB64 + '\n');
  return pubB64;
}

export function resolveConfig() {
  const file = parseEnvFile(path.join(root, 'config', 'orvane.conf'));
  const pick = (k) => (process.env[k] !== undefined && process.env[k] !== '' ? process.env[k] : file[k] ?? '');
  const version = pick('VERSION');
  if (!/^\d+\.\d+\.\d+$/.test(version)) throw new Error(`VERSION must be three numbers like 1.2.3, not "${version}"`);
  const backendUrl = pick('BACKEND_URL').replace(/\/+$/, '');
  let publicKey = pick('PUBLIC_ACCESS_KEY');
  let updaterKey = pick('UPDATER_PUBKEY');
  if (!publicKey) publicKey = ensureBackendEnv(backendUrl).PUBLIC_ACCESS_KEY;
  if (!updaterKey) updaterKey = ensureUpdaterKey();
  return { VERSION: version, BACKEND_URL: backendUrl, PUBLIC_ACCESS_KEY: publicKey, UPDATER_PUBKEY: updaterKey };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const mode = process.argv[2] ?? 'json';
  if (mode === 'ensure') {
    ensureBackendEnv(resolveConfig().BACKEND_URL);
    ensureUpdaterKey();
    process.exit(0);
  }
  const cfg = resolveConfig();
  if (mode === 'json') process.stdout.write(JSON.stringify(cfg, null, 2) + '\n');
  else if (mode === 'env') process.stdout.write(Object.entries(cfg).map(([k, v]) => `${k}=${v}`).join('\n') + '\n');
  else {
    console.error(`unknown mode: ${mode}`);
    process.exit(2);
  }
}
