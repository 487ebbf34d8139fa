// What floats over the administration in the real window hides nothing the
// administrator needs: with a newer release offered, the update prompt leaves
// the updates tab's publish button and every icon of the module dialog in
// reach, a failed dialog action's notice shows above the dialog's backdrop, and
// a published release's notice comes into sight.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { buildManifest, LINUX_PLATFORM, manifestText, versionInstallerName } from '../../api/releases';
import type { Desktop } from '../desktop/harness';
import { afterTwoFrames, repoRoot, upload, windowOnBackend } from './support';
import { clickText, covered as coveredIn, shot } from './windowActions';
// @ts-expect-error plain ES module without types
import { signRelease } from '../../../scripts/sign-release.mjs';

describe('what floats over the administration in the window', () => {
  let desktop: Desktop;
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-camadas-'));
  afterAll(() => fs.rmSync(work, { recursive: true, force: true }));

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
  const covered = (selector: string) => coveredIn(desktop, selector);
  const promptShown = () =>
    desktop.waitFor('return document.querySelector(".aviso-atualizacao strong")?.textContent === "Nova versão 9.9.9 disponível"');

  it.each([
    [1366, 768],
    [480, 800],
    [380, 600],
  ])('leaves "Publicar versão" clear of the update prompt at %i × %i, brought into sight or at the end', async (w, h) => {
    await size(w, h);
    await desktop.execute('location.hash = "#/admin/atualizacoes"');
    await desktop.waitFor('return document.querySelector(".form-botoes .btn-pri")');
    await promptShown();
    // from the top, brought into sight the least way, as moving focus to it does
    await desktop.execute('document.querySelector(".conteudo").scrollTop = 0');
    expect(await covered('.form-botoes .btn-pri')).toEqual([]);
    await desktop.execute('const c = document.querySelector(".conteudo"); c.scrollTop = c.scrollHeight;');
    await afterTwoFrames(desktop);
    expect(await covered('.form-botoes .btn-pri')).toEqual([]);
    await shot(desktop, `camadas-atualizacoes-${w}x${h}`);
  });

  it('leaves every icon of the open "Editar módulo" dialog clear of the prompt at 480 × 800', async () => {
    await size(480, 800);
    await desktop.execute('location.hash = "#/admin/materiais"');
    await desktop.waitFor('return document.querySelector(".chip-setor.ativo")');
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
    await desktop.waitFor('return document.querySelectorAll(".tabela-linha").length > 0');
    const more = '[aria-label="Mais ações para fernanda.reis@example.com"]';
    await desktop.execute(`document.querySelector(arguments[0]).scrollIntoView({ block: 'center' })`, more);
    await desktop.click(more);
    await clickText(desktop, '[role="menuitem"]', 'Trocar e-mail');
    // the address of another student: the back end refuses it and the dialog stays open
    await desktop.keys('.modal input[type="email"]', 'aluno@example.com');
    await clickText(desktop, '.modal button', 'Trocar e-mail');
    await desktop.waitFor('return document.querySelector(".alerta-erro[role=\\"status\\"]") && document.querySelector(".modal")');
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

  // Last: the release it publishes replaces the one the prompt offers.
  it('brings a published release’s notice into sight at 480 × 800, clear of the prompt', async () => {
    await size(480, 800);
    const setup = path.join(work, versionInstallerName('9.9.10'));
    fs.writeFileSync(setup, '#!/bin/sh\nexit 0\n');
    const key = JSON.parse(fs.readFileSync(path.join(repoRoot, '.local/updater.key.json'), 'utf8'));
    fs.writeFileSync(`${setup}.sig`, signRelease(fs.readFileSync(setup), key, path.basename(setup)));
    await desktop.execute('location.hash = "#/admin/atualizacoes"');
    await desktop.waitFor('return document.querySelector(".form-botoes .btn-pri")');
    await promptShown();
    await desktop.keys('.atualizacoes-admin input[type=file]', setup);
    await desktop.keys('.atualizacoes-admin input[type=file]', `${setup}.sig`);
    const publish = '.form-botoes .btn-pri';
    await desktop.waitFor(`return document.querySelector('${publish}')?.textContent === 'Publicar versão 9.9.10'`);
    // scrolled to the end, as a person who just filled the form is
    await desktop.execute('const c = document.querySelector(".conteudo"); c.scrollTop = c.scrollHeight;');
    await clickText(desktop, '.form-botoes button', 'Publicar versão 9.9.10');
    await desktop.waitFor('return document.querySelector(".alerta-ok[role=status]")');
    await afterTwoFrames(desktop);
    // seen where it is, without scrolling to it
    const seen = await desktop.execute<{ inWindow: boolean; onTop: boolean }>(`
      const notice = document.querySelector('.alerta-ok[role="status"]');
      const n = notice.getBoundingClientRect();
      return {
        inWindow: n.top >= 0 && n.bottom <= innerHeight,
        onTop: notice.contains(document.elementFromPoint(n.left + n.width / 2, n.top + n.height / 2)),
      };`);
    await shot(desktop, 'camadas-versao-publicada-480x800');
    expect(seen).toEqual({ inWindow: true, onTop: true });
  });
});
