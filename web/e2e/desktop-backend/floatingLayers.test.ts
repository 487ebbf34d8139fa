// What floats over the administration in the real window hides nothing the
// administrator needs: with a newer release offered, the update prompt leaves
// the updates tab's publish button and every icon of the module dialog in
// reach, and a failed dialog action's notice shows above the dialog's backdrop.
import { describe, expect, it } from 'vitest';
import { buildManifest, LINUX_PLATFORM, manifestText } from '../../api/releases';
import type { Desktop } from '../desktop/harness';
import { afterTwoFrames, upload, windowOnBackend } from './support';
import { clickText, shot } from './windowActions';

// What lies on top at the middle and near the corners of each element that
// `selector` picks: the elements that something else covers, by their text or label.
const COVERED = `
  const covered = [];
  for (const el of document.querySelectorAll(arguments[0])) {
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const r = el.getBoundingClientRect();
    const points = [[r.left + r.width / 2, r.top + r.height / 2], [r.left + 3, r.top + 3], [r.right - 3, r.top + 3],
      [r.left + 3, r.bottom - 3], [r.right - 3, r.bottom - 3]];
    const hidden = points.some(([x, y]) => {
      const top = document.elementFromPoint(x, y);
      return !top || !el.contains(top);
    });
    if (hidden) covered.push(el.getAttribute('aria-label') || el.textContent.trim());
  }
  return covered;`;

describe('what floats over the administration in the window', () => {
  let desktop: Desktop;

  windowOnBackend(
    {
      // A newer release is published: the window offers it.
      seed: async (b) => {
        const manifest = buildManifest({
          version: '9.9.9',
          notes: 'Esquemas novos',
          signature: 'nunca instalada aqui',
          backendUrl: b.url,
          platform: LINUX_PLATFORM,
        });
        await upload(b, 'atualizacoes', 'latest.json', manifestText(manifest), 'application/json');
      },
      signInAs: 'admin@example.com',
    },
    (started) => ({ desktop } = started),
  );

  const size = async (w: number, h: number) => {
    await desktop.setWindowSize(w, h);
    await desktop.waitFor(`return window.innerWidth === ${w} && window.innerHeight === ${h}`);
  };
  const covered = (selector: string) => desktop.execute<string[]>(COVERED, selector);
  const promptShown = () =>
    desktop.waitFor('return document.querySelector(".aviso-atualizacao strong")?.textContent === "Nova versão 9.9.9 disponível"', 20_000);

  it('leaves "Publicar versão" clear of the update prompt at 1366 × 768, scrolled to the end', async () => {
    await size(1366, 768);
    await desktop.execute('location.hash = "#/admin/atualizacoes"');
    await desktop.waitFor('return document.querySelector(".form-botoes .btn-pri")');
    await promptShown();
    await desktop.execute('const c = document.querySelector(".conteudo"); c.scrollTop = c.scrollHeight;');
    await afterTwoFrames(desktop);
    expect(await covered('.form-botoes .btn-pri')).toEqual([]);
    await shot(desktop, 'camadas-atualizacoes-1366x768');
  });

  it('leaves every icon of the open "Editar módulo" dialog clear of the prompt at 480 × 800', async () => {
    await size(480, 800);
    await desktop.execute('location.hash = "#/admin/materiais"');
    await desktop.waitFor('return document.querySelector(".chip-setor.ativo")', 20_000);
    await promptShown();
    await clickText(desktop, 'button', 'Editar módulo');
    await desktop.waitFor('return document.querySelectorAll(".modal .escolha-icone button").length === 20');
    await afterTwoFrames(desktop);
    await shot(desktop, 'camadas-editar-modulo-480x800');
    expect(await covered('.modal .escolha-icone button')).toEqual([]);
    expect(await covered('.modal .form-botoes button')).toEqual([]);
    await desktop.execute('window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))');
    await desktop.waitFor('return !document.querySelector(".modal")');
  });

  it.each([
    [1366, 768],
    [480, 800],
  ])('shows a failed dialog action’s notice above the backdrop, clear of the dialog, at %i × %i', async (w, h) => {
    await size(w, h);
    await desktop.execute('location.hash = "#/admin/alunos"');
    await desktop.waitFor('return document.querySelectorAll(".tabela-linha").length > 0', 20_000);
    const more = '[aria-label="Mais ações para fernanda.reis@example.com"]';
    await desktop.execute(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })`, more);
    await desktop.click(more);
    await clickText(desktop, '[role="menuitem"]', 'Trocar e-mail');
    // the address of another student: the back end refuses it and the dialog stays open
    await desktop.keys('.modal input[type="email"]', 'aluno@example.com');
    await clickText(desktop, '.modal button', 'Trocar e-mail');
    await desktop.waitFor('return document.querySelector(".alerta-erro[role=\\"status\\"]") && document.querySelector(".modal")', 20_000);
    await afterTwoFrames(desktop);
    const layout = await desktop.execute<{ apart: boolean; inWindow: boolean }>(`
      const n = document.querySelector('.alerta-erro[role="status"]').getBoundingClientRect();
      const d = document.querySelector('.modal').getBoundingClientRect();
      return {
        apart: n.bottom <= d.top || d.bottom <= n.top,
        inWindow: n.top >= 0 && n.left >= 0 && n.bottom <= innerHeight && n.right <= innerWidth,
      };`);
    expect(await covered('.alerta-erro[role="status"]')).toEqual([]);
    expect(layout).toEqual({ apart: true, inWindow: true });
    expect(await covered('.modal button')).toEqual([]);
    await shot(desktop, `camadas-aviso-dialogo-${w}x${h}`);
    await desktop.execute('window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }))');
    await desktop.waitFor('return !document.querySelector(".modal")');
  });
});
