#!/usr/bin/env node
// Signs a release installer for the updater: a minisign signature (Ed25519
// over the file's BLAKE2b-512 digest, with a signed trusted comment), written
// next to the file as "<file>.sig" holding the base64 text of the signature
// file, which is what the release manifest's `signature` carries.
//
//   node scripts/sign-release.mjs FILE [--key KEYFILE] [--pubkey PUBKEY]
//
// KEYFILE defaults to .local/updater.key.json (the local demo pair made by
// `node scripts/config.mjs ensure`): {"keyId": hex, "seed": base64url,
// "publicKey": base64url}. With PUBKEY (the updater's public key as the
// configuration holds it), a key that is not its secret half is refused:
// installed copies would refuse everything it signs.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export function signRelease(data, key, fileName, timestamp = Math.floor(Date.now() / 1000)) {
  const privateKey = crypto.createPrivateKey({
    key: { kty: 'OKP', crv: 'Ed25519', d: key.seed, x: key.publicKey },
    format: 'jwk',
  });
  const keyId = Buffer.from(key.keyId, 'hex');
  const digest = crypto.createHash('blake2b512').update(data).digest();
  const signature = crypto.sign(null, digest, privateKey);
  const trusted = `timestamp:${timestamp}\tfile:${fileName}`;
  const global = crypto.sign(null, Buffer.concat([signature, Buffer.from(trusted)]), privateKey);
  const line = Buffer.concat([Buffer.from('ED'), keyId, signature]).toString('base64');
  const text =
    `untrusted comment: signature from orvane release key\n${line}\n` +
    `trusted comment: ${trusted}\n${global.toString('base64')}\n`;
  return Buffer.from(text).toString('base64');
}

/** Whether the key pair's public half is the minisign public key given as base64 of its file. */
export function keyMatchesPublicKey(key, pubkeyB64) {
  const lines = Buffer.from(pubkeyB64.trim(), 'base64').toString('utf8').split('\n');
  const bytes = Buffer.from((lines[1] ?? '').trim(), 'base64');
  return (
    bytes.length === 42 &&
    bytes.subarray(0, 2).toString() === 'Ed' &&
    bytes.subarray(2, 10).equals(Buffer.from(key.keyId, 'hex')) &&
    bytes.subarray(10).equals(Buffer.from(key.publicKey, 'base64url'))
  );
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const args = process.argv.slice(2);
  const option = (name) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] : undefined);
  const keyFile = option('--key') ?? path.join(root, '.local', 'updater.key.json');
  const pubkey = option('--pubkey');
  const file = args.find((a, i) => !a.startsWith('--') && !args[i - 1]?.startsWith('--'));
  if (!file) {
    console.error('usage: node scripts/sign-release.mjs FILE [--key KEYFILE] [--pubkey PUBKEY]');
    process.exit(2);
  }
  const key = JSON.parse(fs.readFileSync(keyFile, 'utf8'));
  if (pubkey !== undefined && !keyMatchesPublicKey(key, pubkey)) {
    console.error(`${keyFile} is not the secret half of the updater's public key in the configuration`);
    process.exit(1);
  }
  const signature = signRelease(fs.readFileSync(file), key, path.basename(file));
  fs.writeFileSync(`${file}.sig`, signature);
  process.stdout.write(`${file}.sig\n`);
}
