// The study screens when the network misbehaves, in the real window against
// the local back end: a late search answer never replaces a newer one, and a
// step mark that cannot be saved is taken back with its fixed text.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Desktop } from '../desktop/harness';
import type { LocalBackend } from '../support/backend';
import { forgetRequests, type Network, pageHasEveryAnswer, windowBehindNetwork } from './network';
import { DEMO, go, textBecomes, textOf } from './studyPath';

const SEARCH_BOX = 'input[aria-label="Buscar defeito ou material"]';
const MARK_FAILED = 'Não foi possível salvar o progresso. Verifique sua internet.';

// Both searches of one term: the guide procedure by its body, the material read by its query.
const searchFor = (term: string) => (r: { method: string; url: string; body: string }) =>
  (r.method === 'POST' && r.url.startsWith('/rest/v1/rpc/buscar_guias') && JSON.parse(r.body).p_termo === term) ||
  (r.method === 'GET' && r.url.startsWith('/rest/v1/materiais?') && decodeURIComponent(r.url).includes(`%${term}%`));

const STEP_3 = 'c0000000-0000-4000-8000-000000000103';

const markRequest = (r: { method: string; url: string }) =>
  r.method === 'POST' && r.url.startsWith('/rest/v1/rpc/marcar_passo');

describe('the study screens on a bad network', () => {
  let backend: LocalBackend;
  let network: Network;
  let desktop: Desktop;

  windowBehindNetwork({ signInAs: 'aluno@example.com' }, (started) => ({ backend, network, desktop } = started));

  beforeEach(async () => {
    network.rules.length = 0;
    await forgetRequests(desktop, network);
  });

  const hitTitles = () =>
    desktop.execute<string[]>(
      'return [...document.querySelectorAll(".pagina-inicio .secao .item-lista strong, .grade-resultados strong")].map((e) => e.textContent);',
    );
  const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));
  // The held search is on its way: the home still shows, with no results yet.
  const searchSent = async () => {
    for (let i = 0; i < 100 && !network.seen.some((r) => r.startsWith('POST /rest/v1/rpc/buscar_guias')); i++) {
      await pause(20);
    }
    expect(await desktop.execute('return document.querySelector(".continuar") !== null')).toBe(true);
  };
  // A fresh home, a search for "carga" that the network holds back, and the box emptied meanwhile.
  const holdSearchThenClear = async (delayMs: number) => {
    await go(desktop, '#/perfil');
    await go(desktop, '#/inicio');
    await textOf(desktop, '.continuar strong');
    network.rules.push({ matches: searchFor('carga'), delayMs });
    await desktop.keys(SEARCH_BOX, 'carga');
    await searchSent();
    await desktop.click('button[aria-label="Limpar busca"]');
  };
  const savedInTheBackEnd = async (passoId: string) => {
    for (let i = 0; i < 100; i++) {
      const res = await fetch(`${backend.url}/rest/v1/progresso?select=passo_id&passo_id=eq.${passoId}`, {
        headers: { apikey: backend.serviceKey, Authorization: `Bearer ${backend.serviceKey}` },
      });
      if (((await res.json()) as unknown[]).length > 0) return;
      await pause(50);
    }
    throw new Error(`the mark of ${passoId} was never saved`);
  };

  it('never lets a late answer replace the answer of a newer search', async () => {
    await holdSearchThenClear(1500);
    await desktop.keys(SEARCH_BOX, 'boot');
    await desktop.waitFor('return /resultado/.test(document.querySelector(".secao-titulo")?.textContent)');
    const boot = await hitTitles();
    expect(boot).toContain('Reinicia sozinho (boot loop)');

    // the answer for "carga" arrives now, and changes nothing
    await pageHasEveryAnswer(desktop, network);
    expect(await hitTitles()).toEqual(boot);
    const heading = `${boot.length} resultado${boot.length === 1 ? '' : 's'}`;
    expect(await textBecomes(desktop, '.secao-titulo', heading)).toBe(heading);
  });

  it('brings the home back at once when the box is emptied, and drops the search on its way', async () => {
    await holdSearchThenClear(1000);
    expect(await textBecomes(desktop, '.continuar strong', 'Aparelho não carrega')).toBe('Aparelho não carrega');
    await pageHasEveryAnswer(desktop, network);
    expect(await desktop.execute('return document.querySelector(".secao-titulo") === null')).toBe(true);
    expect(await textBecomes(desktop, '.continuar strong', 'Aparelho não carrega')).toBe('Aparelho não carrega');
  });

  it('takes a mark back with its fixed text when it cannot be saved, and saves the next click', async () => {
    await go(desktop, `#/guia/${DEMO.naoCarrega}`);
    expect(await textBecomes(desktop, '.progresso-guia span', '2/6 passos')).toBe('2/6 passos');
    const step3 = '.passo:nth-child(3) .passo-marcador';
    const pressed = () => desktop.execute<string>(`return document.querySelector("${step3}").getAttribute("aria-pressed")`);

    network.rules.push({ matches: markRequest, delayMs: 600, cut: true });
    await desktop.click(step3);
    // shown at once, before any answer
    expect(await pressed()).toBe('true');
    expect(await textBecomes(desktop, '.progresso-guia span', '3/6 passos')).toBe('3/6 passos');
    expect(await textBecomes(desktop, '.bloco-passos .alerta-erro', MARK_FAILED)).toBe(MARK_FAILED);
    expect(await pressed()).toBe('false');
    expect(await textBecomes(desktop, '.progresso-guia span', '2/6 passos')).toBe('2/6 passos');

    // the next click clears the line before its request is answered
    network.rules[0] = { matches: markRequest, delayMs: 600 };
    await desktop.click(step3);
    expect(await desktop.execute('return document.querySelector(".alerta-erro") === null')).toBe(true);
    await savedInTheBackEnd(STEP_3);
    await go(desktop, '#/historico');
    await go(desktop, `#/guia/${DEMO.naoCarrega}`);
    expect(await textBecomes(desktop, '.progresso-guia span', '3/6 passos')).toBe('3/6 passos');
  });
});
