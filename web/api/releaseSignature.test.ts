// Our check of a release's signature against signatures our own code did not
// make: the real minisign tool, prehashed and legacy, as the host accepts them.
import { execFileSync } from 'node:child_process';
import { generateKeyPairSync } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { releaseSignatureProblem } from './releaseSignature';
// @ts-expect-error plain ES module without types
import { signRelease } from '../../scripts/sign-release.mjs';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-signature-'));
const at = (name: string) => path.join(dir, name);
const b64 = (bytes: Buffer | string) => Buffer.from(bytes).toString('base64');
const minisign = (...args: string[]) => execFileSync('minisign', args, { stdio: 'pipe' });

const payload = Buffer.concat([Buffer.from('#!/bin/sh\necho instalador\n'), Buffer.alloc(200_000, 3)]);
const blob = (bytes: Buffer) => new Blob([new Uint8Array(bytes)]);

interface KeyPair {
  /** Base64 of the public-key file, as the configuration holds it. */
  publicKey: string;
  secretFile: string;
}

function toolKey(name: string): KeyPair {
  minisign('-G', '-W', '-p', at(`${name}.pub`), '-s', at(`${name}.sec`));
  return { publicKey: b64(fs.readFileSync(at(`${name}.pub`))), secretFile: at(`${name}.sec`) };
}

/** Base64 of the signature file that the tool writes for `bytes`. */
function toolSignature(key: KeyPair, bytes: Buffer, legacy: boolean, comment = 'file:setup.exe'): string {
  fs.writeFileSync(at('setup.exe'), bytes);
  minisign('-S', ...(legacy ? ['-l'] : []), '-s', key.secretFile, '-m', at('setup.exe'), '-x', at('setup.sig'), '-t', comment);
  return b64(fs.readFileSync(at('setup.sig')));
}

let key: KeyPair;
let other: KeyPair;
beforeAll(() => {
  key = toolKey('ours');
  other = toolKey('other');
});
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

describe.each([
  ['prehashed', false],
  ['legacy', true],
])('a %s signature of the minisign tool', (_name, legacy) => {
  it('holds for the signed bytes with the signing key, and only then', async () => {
    const signature = toolSignature(key, payload, legacy);
    expect(await releaseSignatureProblem(key.publicKey, signature, blob(payload))).toBeNull();
    // the tool's file as the administrator may drop it: trailing line break, Windows line ends
    const crlf = b64(Buffer.from(signature, 'base64').toString().replace(/\n/g, '\r\n'));
    expect(await releaseSignatureProblem(key.publicKey, `${crlf}\n`, blob(payload))).toBeNull();

    const truncated = payload.subarray(0, payload.length - 1);
    const flipped = Buffer.from(payload);
    flipped[1000] ^= 1;
    for (const changed of [truncated, flipped, Buffer.concat([payload, Buffer.from('\n')])]) {
      expect(await releaseSignatureProblem(key.publicKey, signature, blob(changed))).toBe(
        'the signature does not hold for this file',
      );
    }
    expect(await releaseSignatureProblem(other.publicKey, signature, blob(payload))).toBe(
      'the signature was made with another key',
    );
  });

  it('refuses a trusted comment changed after signing', async () => {
    const text = Buffer.from(toolSignature(key, payload, legacy), 'base64').toString();
    const forged = b64(text.replace('file:setup.exe', 'file:outro.exe'));
    expect(await releaseSignatureProblem(key.publicKey, forged, blob(payload))).toBe(
      'the trusted comment does not match',
    );
  });
});

it('accepts what the release tool signs with a key of the configuration’s form', async () => {
  // scripts/sign-release.mjs with a key made as scripts/config.mjs makes it
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const jwkPub = publicKey.export({ format: 'jwk' }).x as string;
  const jwkSeed = privateKey.export({ format: 'jwk' }).d as string;
  const keyId = Buffer.from('0123456789abcdef', 'hex');
  const pubFile = `untrusted comment: minisign public key\n${b64(
    Buffer.concat([Buffer.from('Ed'), keyId, Buffer.from(jwkPub, 'base64url')]),
  )}\n`;
  const signature = signRelease(payload, { keyId: keyId.toString('hex'), seed: jwkSeed, publicKey: jwkPub }, 'x.exe');
  expect(await releaseSignatureProblem(b64(pubFile), signature, blob(payload))).toBeNull();
  expect(await releaseSignatureProblem(b64(pubFile), signature, blob(payload.subarray(1)))).not.toBeNull();
  // the minisign tool agrees with the release tool
  fs.writeFileSync(at('release.pub'), pubFile);
  fs.writeFileSync(at('release.exe'), payload);
  fs.writeFileSync(at('release.sig'), Buffer.from(signature, 'base64'));
  minisign('-V', '-p', at('release.pub'), '-m', at('release.exe'), '-x', at('release.sig'));
});

it.each([
  ['not base64', '%%%'],
  ['the raw signature file instead of its base64', 'untrusted comment: x\nRUQ=\ntrusted comment: y\nAAAA\n'],
  ['too few lines', b64('untrusted comment: x\n')],
  ['a signature line of the wrong length', b64(`untrusted comment: x\n${b64('EDshort')}\ntrusted comment: y\n${b64(Buffer.alloc(64))}\n`)],
  ['an unknown algorithm', b64(`untrusted comment: x\n${b64(Buffer.concat([Buffer.from('Xx'), Buffer.alloc(72)]))}\ntrusted comment: y\n${b64(Buffer.alloc(64))}\n`)],
])('refuses a signature file that is %s', async (_what, signature) => {
  expect(await releaseSignatureProblem(key.publicKey, signature, blob(payload))).not.toBeNull();
});

it('refuses everything when the configured public key is not one', async () => {
  const signature = toolSignature(key, payload, false);
  for (const publicKey of ['', 'bm90IGEga2V5', b64(fs.readFileSync(key.secretFile))]) {
    expect(await releaseSignatureProblem(publicKey, signature, blob(payload))).toBe(
      "the updater's public key is not a minisign public key",
    );
  }
});
