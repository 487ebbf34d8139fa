// The installer's minisign signature, checked the way the host's updater
// checks it before it installs: a release that fails here would be offered to
// every installed copy and refused by all of them.
import * as ed from '@noble/ed25519';
import { blake2b } from '@noble/hashes/blake2.js';
import { sha512 } from '@noble/hashes/sha2.js';
import { concatBytes } from '@noble/hashes/utils.js';
import { sameBytes } from './helpers';

ed.hashes.sha512 = sha512;

const UNTRUSTED = 'untrusted comment:';
const TRUSTED = 'trusted comment: ';

interface PublicKey {
  keyId: Uint8Array;
  key: Uint8Array;
}

// Standard base64 with its padding; blanks and line breaks anywhere are skipped.
function fromBase64(text: string): Uint8Array | null {
  const plain = text.replace(/[ \t\r\n]/g, '');
  if (plain.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(plain)) return null;
  const raw = atob(plain);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

// Lines as bytes: the trusted comment is signed byte for byte, whatever its encoding.
function linesOf(bytes: Uint8Array): Uint8Array[] {
  const lines: Uint8Array[] = [];
  let start = 0;
  for (;;) {
    const nl = bytes.indexOf(0x0a, start);
    let line = bytes.subarray(start, nl < 0 ? bytes.length : nl);
    if (line.length > 0 && line[line.length - 1] === 0x0d) line = line.subarray(0, line.length - 1);
    lines.push(line);
    if (nl < 0) return lines;
    start = nl + 1;
  }
}

// Any byte outside ASCII comes out as U+FFFD, which no base64 text holds.
const ascii = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

function startsWithAscii(bytes: Uint8Array, text: string): boolean {
  return bytes.length >= text.length && text.split('').every((c, i) => bytes[i] === c.charCodeAt(0));
}

// Strict RFC 8032 checks, as libsodium makes them on the host; a key or
// signature that is no curve point at all simply does not hold.
function holds(signature: Uint8Array, message: Uint8Array, key: Uint8Array): boolean {
  try {
    return ed.verify(signature, message, key, { zip215: false });
  } catch {
    return false;
  }
}

/** `text`: base64 of a minisign public-key file, as the updater's settings hold it. */
function parsePublicKey(text: string): PublicKey | null {
  const file = fromBase64(text);
  if (!file) return null;
  const line = linesOf(file).find((l) => l.length > 0 && !startsWithAscii(l, UNTRUSTED));
  const raw = line === undefined ? null : fromBase64(ascii(line));
  if (!raw || raw.length !== 42 || !startsWithAscii(raw, 'Ed')) return null;
  return { keyId: raw.slice(2, 10), key: raw.slice(10) };
}

async function blake2bOf(file: Blob): Promise<Uint8Array> {
  // Read in pieces: an installer need not fit in memory twice.
  const hash = blake2b.create({ dkLen: 64 });
  const reader = file.stream().getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    hash.update(value);
  }
  return hash.digest();
}

/**
 * Checks `installer` against `signature` (base64 of a minisign signature
 * file, as the release manifest carries it) with `publicKey`. Answers why it
 * does not hold, or null when it holds. Accepts what the host accepts:
 * prehashed ("ED", BLAKE2b-512 of the file) and legacy ("Ed") signatures,
 * with the trusted comment's own signature.
 */
export async function releaseSignatureProblem(
  publicKey: string,
  signature: string,
  installer: Blob,
): Promise<string | null> {
  const key = parsePublicKey(publicKey);
  if (!key) return "the updater's public key is not a minisign public key";
  const file = fromBase64(signature);
  if (!file) return 'the signature is not valid base64';
  const lines = linesOf(file);
  if (lines.length < 4 || !startsWithAscii(lines[0], UNTRUSTED) || !startsWithAscii(lines[2], TRUSTED)) {
    return 'the signature is not a minisign signature';
  }
  const sig = fromBase64(ascii(lines[1]));
  const global = fromBase64(ascii(lines[3]));
  if (!sig || sig.length !== 74 || !global || global.length !== 64) return 'the signature is not a minisign signature';
  const prehashed = startsWithAscii(sig, 'ED');
  if (!prehashed && !startsWithAscii(sig, 'Ed')) return 'unsupported signature algorithm';
  if (!sameBytes(sig.slice(2, 10), key.keyId)) return 'the signature was made with another key';

  const signed = sig.slice(10);
  const message = prehashed ? await blake2bOf(installer) : new Uint8Array(await installer.arrayBuffer());
  if (!holds(signed, message, key.key)) return 'the signature does not hold for this file';

  const comment = lines[2].subarray(TRUSTED.length);
  if (!holds(global, concatBytes(signed, comment), key.key)) return 'the trusted comment does not match';
  return null;
}
