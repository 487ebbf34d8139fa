// The screens in the real window when what comes back is not what they
// expect: a guide stored with checks that are not text, addresses whose id
// has the wrong form, and a back end that does not answer at all. Every case
// shows the screen's own Portuguese state inside the shell.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Desktop } from '../desktop/harness';
import { service } from '../support/adminMaterials';
import { type Network, windowBehindNetwork } from './network';
import { DEMO, go, textBecomes } from './studyPath';
import { afterTwoFrames, keepScreenshot } from './support';

const UNREACHABLE = 'Não foi possível falar com o servidor. Verifique sua internet.';
const IMPORTED_GUIDE = 'e0000000-0000-4000-8000-0000000000e1';
const DEMO_PDF = 'd0000000-0000-4000-8000-000000000005';

// Words of the network layer or the database that must never reach the screen.
const FOREIGN_WORDS = /TypeError|Load failed|Failed to fetch|invalid input syntax|uuid/i;

describe('the screens on answers they do not expect', () => {
  let network: Network;
  let desktop: Desktop;

  // At the window's usual size and at the narrow one, where the shell turns into a tab bar.
  const shot = async (name: string) => {
    await keepScreenshot(desktop, `desktop-bad-answers-${name}`);
    await desktop.setWindowSize(380, 600);
    await afterTwoFrames(desktop);
    await keepScreenshot(desktop, `desktop-bad-answers-${name}-380x600`);
    await desktop.setWindowSize(1240, 820);
  };
  const contentText = () => desktop.execute<string>('return document.querySelector(".conteudo")?.innerText ?? ""');
  const texts = (selector: string) =>
    desktop.execute<string[]>('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', selector);
  const shellShown = () => desktop.execute<boolean>('return document.querySelector("aside.lateral") !== null');

  windowBehindNetwork(
    {
      // One guide as an import or a hand edit may leave it.
      seed: async (backend) => {
        const res = await service(backend, '/rest/v1/guias', {
          method: 'POST',
          body: JSON.stringify({
            id: IMPORTED_GUIDE,
            setor_id: DEMO.carga,
            titulo: 'Guia importado',
            defeito: 'Não liga depois da troca do conector',
            verificacoes: ['Meça a tensão', { a: 1 }, 7, null, 'Troque o conector'],
            publicado: true,
            ordem: 90,
          }),
        });
        if (!res.ok) throw new Error(`the imported guide was refused: ${res.status} ${await res.text()}`);
      },
      // The administrator reaches both the study screens and the administration.
      signInAs: 'admin@example.com',
    },
    (started) => ({ network, desktop } = started),
  );

  beforeEach(() => {
    network.rules.length = 0;
  });

  it('shows a guide whose stored checks hold more than text, with its texts only', async () => {
    await go(desktop, `#/guia/${IMPORTED_GUIDE}`);
    expect(await textBecomes(desktop, '.guia-topo h1', 'Guia importado')).toBe('Guia importado');
    expect(await texts('.verificacoes li')).toEqual(['Meça a tensão', 'Troque o conector']);
    expect(await shellShown()).toBe(true);
    await shot('guia-importado');
  });

  it.each([
    ['module', '#/setor/nao-e-um-id', '.estado.vazio strong', 'Conteúdo em preparação'],
    ['guide', '#/guia/nao-e-um-id', '.estado.erro span', 'Guia não encontrado.'],
    ['material', '#/material/nao-e-um-id', '.estado.erro span', 'Material não encontrado.'],
  ])('shows the %s screen’s not-found state for an id of the wrong form', async (name, hash, selector, text) => {
    await go(desktop, '#/perfil');
    await go(desktop, hash);
    expect(await textBecomes(desktop, selector, text)).toBe(text);
    expect(await contentText()).not.toMatch(FOREIGN_WORDS);
    await shot(`id-malformado-${name}`);
  });

  it('shows the connection text on every screen while the back end does not answer', async () => {
    // Everything but the access check, which would otherwise end the session.
    network.rules.push({ matches: (r) => !r.url.startsWith('/rest/v1/rpc/meu_acesso'), cut: true });
    for (const [name, hash] of [
      ['inicio', '#/inicio'],
      ['modulo', `#/setor/${DEMO.carga}`],
      ['historico', '#/historico'],
      ['material', `#/material/${DEMO_PDF}`],
      ['admin-alunos', '#/admin/alunos'],
      ['admin-materiais', '#/admin/materiais'],
      ['admin-atualizacoes', '#/admin/atualizacoes'],
    ]) {
      // from another screen, so that each one loads anew
      await go(desktop, '#/perfil');
      await textBecomes(desktop, '.pagina-topo h1', 'Perfil');
      await go(desktop, hash);
      expect(await textBecomes(desktop, '.conteudo .estado.erro span', UNREACHABLE), name).toBe(UNREACHABLE);
      expect(await contentText(), name).not.toMatch(FOREIGN_WORDS);
      await shot(`sem-servidor-${name}`);
    }
  });
});
