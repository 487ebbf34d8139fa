// The study path in the real window against the local back end with the demo
// data: the demo student signs in, searches and opens a hit, opens a module
// and a guide, ticks steps (the marks survive closing and reopening the
// window), looks at a step picture, finds the guide in the history and signs
// out from the profile.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Desktop, removeTestFolder, startDesktop } from '../desktop/harness';
import { E2E_EXECUTABLE, repoRoot, requireBuild, signIn, startE2eBackend, type TestBackend } from './support';
import { DEMO, DEMO_STUDENT, go, screenshots, textBecomes, textOf, WIDE } from './studyPath';

describe('studying in the desktop window', () => {
  let backend: TestBackend;
  let desktop: Desktop;
  let home: string;

  const open = async () => {
    desktop = await startDesktop({ executable: E2E_EXECUTABLE, home });
    await desktop.setWindowSize(WIDE.width, WIDE.height);
  };

  beforeAll(async () => {
    requireBuild();
    // our own home folder, so the web view's storage outlives one window
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-estudo-'));
    backend = await startE2eBackend();
    await open();
  });

  afterAll(async () => {
    try {
      await desktop?.stop();
    } finally {
      await backend?.stop();
      if (home) removeTestFolder(home);
    }
  });

  const marked = () =>
    desktop.execute<string[]>(
      'return [...document.querySelectorAll(".passo-marcador[aria-pressed=true]")].map((b) => b.getAttribute("aria-label"));',
    );

  it('greets the student and offers the guide under way', async () => {
    await signIn(desktop, backend, DEMO_STUDENT);
    expect(await textBecomes(desktop, '.pagina-inicio h1', 'Olá, Carlos')).toBe('Olá, Carlos');
    expect(await textBecomes(desktop, '.continuar strong', 'Aparelho não carrega')).toBe('Aparelho não carrega');
    expect(
      await desktop.execute('return document.querySelector(".continuar .barra").getAttribute("aria-label")'),
    ).toBe('2 de 6 passos');
    const blocks = await desktop.waitFor<string[]>(
      'const t = [...document.querySelectorAll(".grupo-topo span")].map((e) => e.textContent); return t.length > 1 && t;',
    );
    expect(blocks[0]).toBe('Atalhos por defeito');
    expect(blocks).toContain('Biblioteca por marca');
    await screenshots(desktop, 'inicio', '.grade-modulos');
  });

  it('searches, shows guides and materials, and opens a guide it found', async () => {
    await desktop.keys('input[aria-label="Buscar defeito ou material"]', 'carga');
    await desktop.waitFor('return /^\\d+ resultados?$/.test(document.querySelector(".secao-titulo")?.textContent)');
    const hits = await desktop.execute<{ guias: string[]; materiais: string[] }>(`return {
      guias: [...document.querySelectorAll(".lista .item-lista strong")].map((e) => e.textContent),
      materiais: [...document.querySelectorAll(".grade-resultados .cartao-material small")].map((e) => e.textContent),
    };`);
    expect(hits.guias).toContain('Aparelho não carrega');
    expect(hits.materiais).toContain('Carga e bateria · Esquemas · PDF');
    await screenshots(desktop, 'busca', '.grade-resultados');

    await desktop.click(`.lista a[href="#/guia/${DEMO.naoCarrega}"]`);
    expect(await textBecomes(desktop, '.guia-topo h1', 'Aparelho não carrega')).toBe('Aparelho não carrega');
  });

  it('opens a module from the home and a guide from the module', async () => {
    await go(desktop, '#/inicio');
    // the home loads its modules afresh; click the card once it is there
    await textOf(desktop, `.grade-modulos a[href="#/setor/${DEMO.carga}"]`);
    await desktop.click(`.grade-modulos a[href="#/setor/${DEMO.carga}"]`);
    expect(await textBecomes(desktop, '.pagina-topo h1', 'Carga e bateria')).toBe('Carga e bateria');
    const headings = await desktop.execute<string[]>(
      'return [...document.querySelectorAll(".secao-titulo")].map((e) => e.textContent);',
    );
    expect(headings).toEqual(['Esquemas1', 'Leitura1', 'Guias passo a passo']);
    await screenshots(desktop, 'modulo', '.item-numero');

    await desktop.click(`.lista a[href="#/guia/${DEMO.carregaDevagar}"]`);
    expect(await textBecomes(desktop, '.guia-topo h1', 'Carrega devagar ou para de carregar')).toBe('Carrega devagar ou para de carregar');
    expect(await textBecomes(desktop, '.progresso-guia span', '0/5 passos')).toBe('0/5 passos');
  });

  it('filters a big module by every word typed, accents and case ignored', async () => {
    await go(desktop, `#/setor/${DEMO.esquemas}`);
    expect(await textBecomes(desktop, '.pagina-topo h1', 'Esquemas elétricos')).toBe('Esquemas elétricos');
    await screenshots(desktop, 'modulo-grande', '.busca');
    await desktop.keys('input[aria-label="Buscar neste módulo"]', 'SAMSUNG a52');
    await desktop.waitFor('return document.querySelectorAll(".cartao-material").length === 1');
    expect(await textBecomes(desktop, '.cartao-material strong', 'Galaxy A52 — manuais e peças')).toBe('Galaxy A52 — manuais e peças');
    expect(await textBecomes(desktop, '.secao-titulo', 'Samsung1')).toBe('Samsung1');
    await desktop.click('button[aria-label="Limpar busca"]');
    await desktop.keys('input[aria-label="Buscar neste módulo"]', 'esquema eletrico xyz');
    expect(await textBecomes(desktop, '.estado.vazio strong', 'Nada encontrado')).toBe('Nada encontrado');
  });

  it('ticks steps at once, and the marks survive closing and reopening the window', async () => {
    await go(desktop, `#/guia/${DEMO.carregaDevagar}`);
    expect(await textBecomes(desktop, '.progresso-guia span', '0/5 passos')).toBe('0/5 passos');
    await desktop.click('.passo.atual .btn-pri');
    await desktop.click('.passo:nth-child(3) .passo-marcador');
    expect(await textBecomes(desktop, '.progresso-guia span', '2/5 passos')).toBe('2/5 passos');
    expect(await marked()).toEqual([
      'Desmarcar passo 1: Meça a corrente de carga',
      'Desmarcar passo 3: Verifique a temperatura',
    ]);
    // the second step is still the one to do
    expect(await textBecomes(desktop, '.passo.atual h3', 'Teste a carga rápida')).toBe('Teste a carga rápida');
    // both marks are saved before the window goes away
    await desktop.waitFor(
      `return performance.getEntriesByType("resource").filter((e) => e.name.endsWith("/rpc/marcar_passo")).length >= 2`,
    );
    await screenshots(desktop, 'guia', '.passo.atual');

    await desktop.stop();
    await open();
    await desktop.waitFor('return document.querySelector(".moldura")');
    await go(desktop, `#/guia/${DEMO.carregaDevagar}`);
    expect(await textBecomes(desktop, '.progresso-guia span', '2/5 passos')).toBe('2/5 passos');
    expect(await marked()).toHaveLength(2);
  });

  it('opens a step picture, and Escape closes it', async () => {
    await go(desktop, `#/guia/${DEMO.naoCarrega}`);
    await textBecomes(desktop, '.guia-topo h1', 'Aparelho não carrega');
    await desktop.click('.passo-corpo .btn-sec');
    await desktop.waitFor('const c = document.querySelector(".visualizador canvas"); return c && !c.classList.contains("oculto")');
    expect(await textBecomes(desktop, '.visualizador-topo strong', 'Meça o VBUS no conector')).toBe('Meça o VBUS no conector');
    // the picture is drawn: the canvas's centre is not blank
    const drawn = await desktop.execute<boolean>(`
      const c = document.querySelector(".visualizador canvas");
      const d = c.getContext("2d").getImageData(c.width / 2, c.height / 2, 1, 1).data;
      return d[3] > 0;`);
    expect(drawn).toBe(true);
    await screenshots(desktop, 'imagem', '.visualizador canvas:not(.oculto)');

    await desktop.keys('.visualizador button[aria-label="Ajustar à tela"]', '\uE00C');
    await desktop.waitFor('return !document.querySelector(".visualizador")');
  });

  it('lists the guides in the history with their progress', async () => {
    await go(desktop, '#/historico');
    await desktop.waitFor('return document.querySelectorAll(".lista .item-lista").length >= 4');
    const rows = await desktop.execute<string[][]>(`return [...document.querySelectorAll(".lista .item-lista")].map((a) =>
      [a.querySelector("strong").textContent, a.querySelector(".selo").textContent]);`);
    // newest first: the guides opened in this run, then the demo's own visits
    expect(rows.slice(0, 2)).toEqual([
      ['Aparelho não carrega', '2/6'],
      ['Carrega devagar ou para de carregar', '2/5'],
    ]);
    expect(rows).toContainEqual(['Aparelho não liga', 'Concluído']);
    await screenshots(desktop, 'historico', '.selo');
  });

  it('shows the profile and signs out of this device', async () => {
    await go(desktop, '#/perfil');
    expect(await textBecomes(desktop, '.perfil-cartao strong', 'Carlos Henrique Souza')).toBe('Carlos Henrique Souza');
    const version = /^VERSION=(.*)$/m.exec(fs.readFileSync(path.join(repoRoot, 'config/orvane.conf'), 'utf8'))![1];
    expect(await textBecomes(desktop, '.versao-app', `Orvane Dezi · versão ${version.trim()}`)).toBe(`Orvane Dezi · versão ${version.trim()}`);
    await screenshots(desktop, 'perfil', '.versao-app');
    await desktop.click('.btn-perigo');
    await desktop.waitFor('return document.querySelector("#email")');
  });
});
