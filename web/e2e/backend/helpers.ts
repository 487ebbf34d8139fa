// Clients as the front end makes them, signed in through the e-mailed code.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll } from 'vitest';
import { startBackend, type LocalBackend, type StartOptions } from '../support/backend';

// Node 20 has no WebSocket; nothing here uses realtime, so it gets an inert one.
class NoSocket {
  constructor() {
    throw new Error('realtime is not used by these tests');
  }
}

export function client(b: LocalBackend, key = b.anonKey): SupabaseClient {
  return createClient(b.url, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: NoSocket as never },
  });
}

/**
 * Makes the sign-in of an address with the service key, as "solicitar-codigo"
 * does for a known student: nobody signs up through the public key.
 */
export async function ensureUser(b: LocalBackend, email: string): Promise<void> {
  const res = await fetch(`${b.url}/auth/v1/admin/users`, {
    method: 'POST',
    headers: { apikey: b.serviceKey, authorization: `Bearer ${b.serviceKey}`, 'content-type': 'application/json' },
    body: JSON.stringify({ email, email_confirm: true }),
  });
  if (!res.ok && res.status !== 422) throw new Error(`admin/users ${res.status}: ${await res.text()}`);
}

export async function sendCode(b: LocalBackend, email: string): Promise<void> {
  await ensureUser(b, email);
  const res = await fetch(`${b.url}/auth/v1/otp`, {
    method: 'POST',
    headers: { apikey: b.anonKey, 'content-type': 'application/json' },
    body: JSON.stringify({ email }),
  });
  if (!res.ok) throw new Error(`otp ${res.status}: ${await res.text()}`);
}

/** Signs in with the code from the outbox; waits out the per-address send limit. */
export async function signIn(b: LocalBackend, email: string): Promise<SupabaseClient> {
  await ensureUser(b, email);
  for (let i = 0; ; i++) {
    const res = await fetch(`${b.url}/auth/v1/otp`, {
      method: 'POST',
      headers: { apikey: b.anonKey, 'content-type': 'application/json' },
      body: JSON.stringify({ email }),
    });
    if (res.ok) break;
    if (res.status !== 429 || i > 20) throw new Error(`otp ${res.status}: ${await res.text()}`);
    await new Promise((r) => setTimeout(r, 250));
  }
  const c = client(b);
  const { error } = await c.auth.verifyOtp({ email, token: await b.lastCode(email), type: 'email' });
  if (error) throw error;
  return c;
}

export async function accessToken(c: SupabaseClient): Promise<string> {
  const { data } = await c.auth.getSession();
  if (!data.session) throw new Error('no session');
  return data.session.access_token;
}

export const ADMIN = 'admin@example.com';
export const STUDENT = 'aluno@example.com';
export const INACTIVE = 'inativo@example.com';

export interface DemoBackend {
  b: LocalBackend;
  admin: SupabaseClient;
  student: SupabaseClient;
}

/**
 * For the tests of a file: a back end of its own (started with `options`)
 * with the demo administrator and student signed in, handed to `use` before
 * the first test and stopped after the last.
 */
export function withDemoBackend(use: (started: DemoBackend) => unknown, options: StartOptions = {}): void {
  let b: LocalBackend | undefined;
  beforeAll(async () => {
    b = await startBackend(options);
    use({ b, admin: await signIn(b, ADMIN), student: await signIn(b, STUDENT) });
  });
  afterAll(async () => {
    await b?.stop();
  });
}

/**
 * Signs claims with the local back end's secret (.local/backend.env), for
 * tokens a test must shape; claims given as text are signed as they are
 * (JSON.stringify cannot make every text a test needs, e.g. very deep ones).
 */
export function signWithLocalSecret(claims: object | string): string {
  const env = fs.readFileSync(path.resolve(import.meta.dirname, '../../../.local/backend.env'), 'utf8');
  const secret = /^JWT_SECRET=(.*)$/m.exec(env)![1].trim();
  const part = (o: object | string) => Buffer.from(typeof o === 'string' ? o : JSON.stringify(o)).toString('base64url');
  const input = `${part({ alg: 'HS256', typ: 'JWT' })}.${part(claims)}`;
  return `${input}.${crypto.createHmac('sha256', secret).update(input).digest('base64url')}`;
}
