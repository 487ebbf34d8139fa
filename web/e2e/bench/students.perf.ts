// Figures of the students tab at school size: 50,000 generated students in a
// back end of its own (never the demo's), the list procedure's latency for
// searches of a few letters, the time from the list's answer to its 200 rows
// on screen in headless Chromium, and a 5,000-line import (parsed in the page,
// stored by the back end) beside the sign-ins of a school that has run for a
// while: 20,000, then 50,000. Prints figures; asserts only that the runs worked.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
// @ts-expect-error plain ES module without types
import { start } from '../../../scripts/lib/local-backend.mjs';
import { buildAndServe, launchBrowser, signInOnSite, type Browser, type BuiltSite } from '../browser/support';

const STUDENTS = 50_000;
const SEARCHES = ['sil', 'mari', 'joao', 'per', 'ana', 'rib', 'gabi', 'xyz'];
const RUNS_PER_SEARCH = 60;

const FIRST = ['Ana', 'Bruno', 'Carla', 'Diego', 'Eduarda', 'Felipe', 'Gabriela', 'Henrique', 'Isabela', 'João',
  'Karina', 'Lucas', 'Mariana', 'Nicolas', 'Olívia', 'Pedro', 'Raíssa', 'Rafael', 'Sabrina', 'Tiago', 'Vinícius',
  'Wesley', 'Yasmin', 'Márcio', 'Luíza', 'Otávio', 'Cecília', 'Renan', 'Patrícia', 'Gustavo'];
const LAST = ['Silva', 'Souza', 'Oliveira', 'Santos', 'Pereira', 'Lima', 'Carvalho', 'Ferreira', 'Rodrigues',
  'Almeida', 'Costa', 'Gomes', 'Martins', 'Araújo', 'Barbosa', 'Ribeiro', 'Alves', 'Cardoso', 'Rocha', 'Dias',
  'Nascimento', 'Moreira', 'Mendes', 'Freitas', 'Conceição', 'Teixeira'];
const ORIGINS = ['venda', 'importacao', 'manual'];

const plain = (s: string) => s.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();

function generatedStudent(n: number) {
  const first = FIRST[n % FIRST.length];
  const last = LAST[(n * 7) % LAST.length];
  const second = LAST[(n * 13 + 5) % LAST.length];
  const inactive = n % 9 === 0;
  return {
    nome: `${first} ${second} ${last}`,
    email: `${plain(first)}.${plain(last)}${n}@alunos.example.com`,
    status: inactive ? 'inativo' : 'ativo',
    motivo: inactive ? 'reembolso' : null,
    origem: ORIGINS[n % ORIGINS.length],
    criado_em: new Date(Date.UTC(2025, 0, 1) + n * 600_000).toISOString(),
  };
}

/**
 * Sign-ins as the auth service keeps them for the generated students from..to
 * (numbers in their addresses): the e-mail identity of each, and for every
 * other one a session of a computer still signed in, with its refresh token.
 */
const signInsSql = (from: number, to: number) => `
  with alunos as (
    select a.email, a.criado_em, substring(a.email from '(\\d+)@alunos\\.example\\.com$')::int as n
      from public.alunos a where a.email like '%@alunos.example.com'),
  u as (
    insert into auth.users (email, email_confirmed_at, created_at, last_sign_in_at)
    select email, criado_em, criado_em, criado_em + interval '3 days' from alunos where n between ${from} and ${to}
    returning id, email, created_at),
  i as (
    insert into auth.identities (provider_id, user_id, identity_data, provider, created_at)
    select id::text, id, jsonb_build_object('sub', id::text, 'email', email), 'email', created_at from u),
  s as (
    insert into auth.sessions (user_id, created_at)
    select id, created_at from u where hashtext(email) % 2 = 0
    returning id, user_id)
  insert into auth.refresh_tokens (token, user_id, session_id)
  select md5(s.id::text), s.user_id::text, s.id from s`;

const percentile = (sorted: number[], p: number) => sorted[Math.min(sorted.length - 1, Math.ceil(p * sorted.length) - 1)];
const ms = (v: number) => v.toFixed(1).padStart(7);

/** The newest sign-in code e-mailed to an address, from the back end's outbox. */
async function lastCode(url: string, email: string): Promise<string> {
  const mails = (await (await fetch(`${url}/local/v1/outbox`)).json()) as { to: string; text: string }[];
  return /\b(\d{6})\b/.exec(mails.find((m) => m.to === email)!.text)![1];
}

/** Runs in the page: notes when each answer of the list arrives and the first frame that shows it. */
function watchTheList() {
  const w = window as unknown as { __listas: { resposta: number; tela?: number; linhas: number }[] };
  w.__listas = [];
  const original = window.fetch.bind(window);
  window.fetch = async (...args: Parameters<typeof fetch>) => {
    const res = await original(...args);
    const url = String(args[0] instanceof Request ? args[0].url : args[0]);
    if (!url.endsWith('/rpc/admin_listar_alunos')) return res;
    const body = (await res.clone().json()) as { alunos: { email: string }[] };
    const medida: (typeof w.__listas)[number] = { resposta: performance.now(), linhas: body.alunos.length };
    w.__listas.push(medida);
    const first = body.alunos[0]?.email;
    const check = () => {
      const rows = document.querySelectorAll('.tabela-linha');
      if (rows.length === body.alunos.length && rows[0]?.querySelector('.cel-email')?.textContent === first) {
        medida.tela = performance.now();
      } else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
    return res;
  };
}

interface Backend {
  url: string;
  anonKey: string;
  serviceKey: string;
  database: { psql(...args: string[]): Promise<string> };
  stop(): Promise<void>;
}

describe('students at school size', () => {
  let dataDir: string;
  let backend: Backend;
  let site: BuiltSite;
  let browser: Browser;
  let page: Page;
  let token: string;

  const post = (p: string, body: unknown, bearer: string, apikey = backend.anonKey) =>
    fetch(`${backend.url}${p}`, {
      method: 'POST',
      headers: { apikey, authorization: `Bearer ${bearer}`, 'content-type': 'application/json', prefer: 'return=minimal' },
      body: JSON.stringify(body),
    });
  const signIns = async () => Number((await backend.database.psql('-tAc', 'select count(*) from auth.users')).trim());

  /** Five imports of 5,000 new students each, over HTTP, one at a time. */
  async function importRounds(tag: string) {
    const stored: number[] = [];
    for (let round = 0; round < 5; round++) {
      const lista = Array.from({ length: 5000 }, (_, i) => ({ nome: `Lote ${round} ${i}`, email: `lote${round}-${i}-${tag}@example.com` }));
      const t = performance.now();
      const res = await post('/rest/v1/rpc/admin_importar_alunos', { p_lista: lista }, token);
      expect(await res.json()).toEqual({ novos: 5000, reativados: 0, invalidos: 0 });
      stored.push(performance.now() - t);
    }
    stored.sort((a, b) => a - b);
    console.log(
      `admin_importar_alunos of 5,000 new students beside ${(await signIns()).toLocaleString('en')} sign-ins: ` +
        `p50 ${(percentile(stored, 0.5) / 1000).toFixed(2)} s, max ${(stored.at(-1)! / 1000).toFixed(2)} s (goal: under 2 s)`,
    );
  }

  beforeAll(async () => {
    dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bench-alunos-'));
    backend = await start({ dataDir, port: 0 });

    const started = performance.now();
    for (let from = 0; from < STUDENTS; from += 5000) {
      const rows = Array.from({ length: 5000 }, (_, i) => generatedStudent(from + i));
      const res = await post('/rest/v1/alunos', rows, backend.serviceKey, backend.serviceKey);
      if (!res.ok) throw new Error(`generating students: ${res.status} ${await res.text()}`);
    }
    // the first 20,000 students have signed in
    await backend.database.psql('-q', '-c', signInsSql(0, 19_999));
    // what autovacuum does shortly after a bulk load, done now so the figures do not wait for it
    await backend.database.psql('-q', '-c', 'vacuum analyze public.alunos, auth.users, auth.identities, auth.sessions, auth.refresh_tokens');
    console.log(
      `\n${STUDENTS.toLocaleString('en')} students generated in ${((performance.now() - started) / 1000).toFixed(1)} s; ` +
        `${os.cpus().length} cores, load average ${os.loadavg()[0].toFixed(1)} (figures vary with it)`,
    );

    site = await buildAndServe(backend.url, backend.anonKey);
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.addInitScript(watchTheList);
    await signInOnSite(page, site, { lastCode: (email) => lastCode(backend.url, email) }, 'admin@example.com');
    // the page's own session serves the calls made from here
    token = await page.evaluate(() => (JSON.parse(localStorage.getItem('orvane.sessao')!) as { access_token: string }).access_token);
  }, 600_000);

  afterAll(async () => {
    await browser?.close();
    await site?.close();
    await backend?.stop();
    if (dataDir) fs.rmSync(dataDir, { recursive: true, force: true });
  });

  it('admin_listar_alunos: latency of a search of a few letters', async () => {
    const list = (busca: string) =>
      post('/rest/v1/rpc/admin_listar_alunos', { p_busca: busca, p_status: 'todos', p_limite: 200, p_pagina: 0 }, token);
    for (const busca of SEARCHES) await (await list(busca)).text(); // warm up

    console.log(`\nadmin_listar_alunos over HTTP, ${RUNS_PER_SEARCH} calls per search, one at a time`);
    console.log('search        found     p50 ms  p95 ms  max ms');
    const all: number[] = [];
    for (const busca of ['', ...SEARCHES]) {
      const times: number[] = [];
      let found = 0;
      for (let i = 0; i < RUNS_PER_SEARCH; i++) {
        const t = performance.now();
        const res = await list(busca);
        const page = (await res.json()) as { total_ativos: number; total_inativos: number };
        times.push(performance.now() - t);
        expect(res.status).toBe(200);
        found = page.total_ativos + page.total_inativos;
      }
      times.sort((a, b) => a - b);
      if (busca !== '') all.push(...times);
      console.log(
        `${JSON.stringify(busca).padEnd(12)} ${String(found).padStart(6)} ${ms(percentile(times, 0.5))} ${ms(percentile(times, 0.95))} ${ms(times.at(-1)!)}`,
      );
    }
    all.sort((a, b) => a - b);
    console.log(`all searches of a few letters: p95 ${percentile(all, 0.95).toFixed(1)} ms (goal: under 30 ms)`);
  });

  it('the tab: 200 rows on screen after the answer; a 5,000-line list parsed in the page', async () => {
    await page.goto(`${site.url}/#/admin/alunos`);
    await page.locator('.tabela-linha').first().waitFor();

    const search = page.getByRole('searchbox', { name: 'Buscar aluno' });
    const terms = ['sil', 'mari', 'per', 'ana', 'rib', 'gabi'];
    for (let round = 0; round < 5; round++) {
      for (const term of terms) {
        const before = await page.evaluate(() => (window as unknown as { __listas: unknown[] }).__listas.length);
        await search.fill(term);
        await page.waitForFunction(
          (n) => {
            const l = (window as unknown as { __listas: { tela?: number }[] }).__listas;
            return l.length > n && l.at(-1)!.tela !== undefined;
          },
          before,
        );
      }
    }
    const listas = await page.evaluate(
      () => (window as unknown as { __listas: { resposta: number; tela: number; linhas: number }[] }).__listas,
    );
    const full = listas.filter((l) => l.linhas === 200).map((l) => l.tela - l.resposta);
    expect(full.length).toBeGreaterThanOrEqual(20);
    full.sort((a, b) => a - b);
    console.log(`\nthe tab in headless Chromium, 1240×820: 200 rows on screen after the answer, ${full.length} answers`);
    console.log(`  p50 ${percentile(full, 0.5).toFixed(1)} ms, p95 ${percentile(full, 0.95).toFixed(1)} ms, max ${full.at(-1)!.toFixed(1)} ms (goal: under 150 ms)`);

    // Import: 5,000 pasted lines counted on every change, then stored.
    const tag = Date.now().toString(36);
    const lines = Array.from({ length: 5000 }, (_, i) => `Importado ${i};importado${i}-${tag}@example.com`);
    await page.getByRole('button', { name: 'Importar lista' }).click();
    const parse: number[] = [];
    for (let round = 0; round < 10; round++) {
      // a different text each round, so nothing is reused
      const text = lines.join(round % 2 ? '\r\n' : '\n') + '\n'.repeat(round);
      parse.push(
        await page.evaluate((value) => {
          const area = document.querySelector<HTMLTextAreaElement>('.modal textarea')!;
          const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
          const t = performance.now();
          setter.call(area, value);
          area.dispatchEvent(new Event('input', { bubbles: true }));
          const took = performance.now() - t;
          if (!document.querySelector('.modal')!.textContent!.includes('5000 e-mails encontrados')) throw new Error('not counted');
          return took;
        }, text),
      );
    }
    parse.sort((a, b) => a - b);
    console.log(`5,000 pasted lines parsed and counted in the page: p50 ${percentile(parse, 0.5).toFixed(1)} ms, max ${parse.at(-1)!.toFixed(1)} ms (goal: under 50 ms)`);

    const clicked = performance.now();
    await page.getByRole('button', { name: 'Vincular 5000' }).click();
    await page.getByText('Importação concluída: 5000 novos, 0 reativados, 0 inválidos.').waitFor({ timeout: 60_000 });
    console.log(`  stored: from the click to the notice ${((performance.now() - clicked) / 1000).toFixed(2)} s`);

    await importRounds(tag);
  });

  it('admin_importar_alunos beside 50,000 sign-ins', async () => {
    // every generated student has signed in by now
    await backend.database.psql('-q', '-c', signInsSql(20_000, STUDENTS - 1));
    await backend.database.psql('-q', '-c', 'vacuum analyze auth.users, auth.identities, auth.sessions, auth.refresh_tokens');
    await importRounds(`${Date.now().toString(36)}-b`);
    console.log('');
  });
});
