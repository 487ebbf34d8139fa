// What keeps a sign-in code from being guessed or an inbox from being
// flooded, as a student meets it through "solicitar-codigo": the pause
// between codes, the codes a day and the wrong tries an hour of one address,
// each told in Portuguese with how long to wait.
import type { SupabaseClient } from '@supabase/supabase-js';
import { FunctionsHttpError } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBackend, type LocalBackend } from '../support/backend';
import { STUDENT, client } from './helpers';

async function requestCode(b: LocalBackend, email: string): Promise<[number, string | undefined]> {
  const { error } = await client(b).functions.invoke('solicitar-codigo', { body: { email } });
  if (!error) return [200, undefined];
  const res = (error as FunctionsHttpError).context as Response;
  return [res.status, (await res.json()).erro];
}

async function newStudent(b: LocalBackend, email: string): Promise<void> {
  const { error } = await client(b, b.serviceKey).rpc('admin_adicionar_aluno', { p_nome: '', p_email: email });
  expect(error).toBeNull();
}

describe('as the project is configured', () => {
  let b: LocalBackend;
  beforeAll(async () => {
    b = await startBackend({ otpRateSeconds: 'configured' });
  });
  afterAll(async () => {
    await b?.stop();
  });

  it('a second code waits out the sign-in screen\'s 60 s, and the student is told how long', async () => {
    expect(await requestCode(b, STUDENT)).toEqual([200, undefined]);
    await new Promise((r) => setTimeout(r, 1100));
    const [status, erro] = await requestCode(b, STUDENT);
    expect(status).toBe(429);
    expect(erro).toMatch(/^Aguarde 5\d segundos para pedir outro código\.$/);
  });
});

describe('without the pause between codes', () => {
  let b: LocalBackend;
  beforeAll(async () => {
    b = await startBackend({ otpRateSeconds: 0 });
  });
  afterAll(async () => {
    await b?.stop();
  });

  it('one address gets at most 30 codes a day', async () => {
    const email = 'muitos.codigos@example.com';
    await newStudent(b, email);
    for (let i = 0; i < 30; i++) expect(await requestCode(b, email)).toEqual([200, undefined]);
    expect(await requestCode(b, email)).toEqual([429, 'Aguarde 24 horas para pedir outro código.']);
    expect((await b.outbox()).filter((m) => m.to === email)).toHaveLength(30);
  });

  it('20 wrong codes in an hour, across codes, stop even the right one; a new code waits out the hour', async () => {
    const email = 'adivinhado@example.com';
    await newStudent(b, email);
    const verify = (c: SupabaseClient, token: string) => c.auth.verifyOtp({ email, token, type: 'email' });
    let code = '';
    // four wrong tries on each of five codes: no code dies of its own five
    for (let n = 0; n < 5; n++) {
      expect(await requestCode(b, email)).toEqual([200, undefined]);
      code = await b.lastCode(email);
      const wrong = code === '000000' ? '111111' : '000000';
      for (let i = 0; i < 4; i++) expect((await verify(client(b), wrong)).error?.status).toBe(403);
    }
    const right = await verify(client(b), code);
    expect(right.error?.status).toBe(429);
    expect(right.data.session).toBeNull();
    expect(await requestCode(b, email)).toEqual([
      429,
      'Muitas tentativas com código errado. Aguarde 60 minutos e peça um novo código.',
    ]);
  });
});
