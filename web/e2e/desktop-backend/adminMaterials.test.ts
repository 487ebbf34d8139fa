// The demo administrator manages a module's materials in the real desktop
// window against the local back end: files dropped on the tab and uploaded,
// a material hidden from the students, edited, moved, deleted, a link, and a
// file chosen with the picker.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Desktop } from '../desktop/harness';
import { adminModule, serviceRows, storedObject, studentSees } from '../support/adminMaterials';
import { keepScreenshot, type TestBackend, windowOnBackend } from './support';

describe('the materials tab in the desktop window', () => {
  let backend: TestBackend;
  let desktop: Desktop;
  let setorId: string;

  const shot = (name: string) => keepScreenshot(desktop, `desktop-${name}`);
  const text = (selector: string) =>
    desktop.execute<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', selector);
  const texts = (selector: string) =>
    desktop.execute<string[]>('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)', selector);
  // The notice of the action before may still show: wait for this one's text.
  const notice = (texto: string) =>
    desktop.waitFor(
      `return document.querySelector('.materiais-admin > .alerta[role="status"]')?.textContent === ${JSON.stringify(texto)}`,
      20_000,
    );

  /** Clicks, as a person would, the first element under `selector` whose text is `label`. */
  async function clickText(selector: string, label: string) {
    const script = `return [...document.querySelectorAll(${JSON.stringify(selector)})].find((e) => e.textContent.trim() === ${JSON.stringify(label)}) ?? null`;
    await desktop.waitFor(script);
    await desktop.execute(
      `document.querySelectorAll('[data-alvo]').forEach((e) => e.removeAttribute('data-alvo'));
       [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]).setAttribute('data-alvo', '');`,
      selector,
      label,
    );
    await desktop.click('[data-alvo]');
  }

  /** Replaces an input's text by typing: to its end, erase it, type anew. */
  async function retype(selector: string, value: string) {
    const length = await desktop.execute<number>('return document.querySelector(arguments[0]).value.length', selector);
    await desktop.keys(selector, `\uE010${'\uE003'.repeat(length)}${value}`);
  }

  windowOnBackend(
    {
      seed: async (b) => {
        setorId = await adminModule(b, 'Bancada de testes');
      },
      signInAs: 'admin@example.com',
    },
    (started) => ({ backend, desktop } = started),
  );

  it('opens the upload dialog with files dropped on the tab and uploads them', async () => {
    await desktop.execute('location.hash = "#/admin/materiais"');
    await clickText('.chip-setor', 'Bancada de testes');
    await desktop.waitFor('return document.querySelector(".zona-envio")?.textContent.includes("Bancada de testes")');

    // A drop with files, as the page takes it. On Linux a drag from the file
    // manager brings the page no files (README, Limits): there the picker does.
    await desktop.execute(`
      const dt = new DataTransfer();
      dt.items.add(new File(['%PDF-1.4\\n' + 'mapa '.repeat(6000)], 'Esquema_placa A10.pdf', { type: 'application/pdf' }));
      dt.items.add(new File([new Uint8Array(3 * 1024 * 1024).fill(9)], 'aula-solda.mp4', { type: 'video/mp4' }));
      const tab = document.querySelector('.materiais-admin');
      tab.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
      window.__soltar = () => tab.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    `);
    await desktop.waitFor('return document.querySelector(".soltar-aqui")');
    expect(await text('.soltar-aqui')).toBe('Solte para enviar em “Bancada de testes”');
    await shot('soltar-1240x820');
    await desktop.execute('window.__soltar()');
    await desktop.waitFor('return document.querySelectorAll(".arquivo-escolhido").length === 2');
    expect(await texts('.arquivo-escolhido strong')).toEqual(['Esquema_placa A10.pdf', 'aula-solda.mp4']);
    await shot('enviar-1240x820');

    await clickText('.modal .btn-pri', 'Enviar 2');
    await notice('2 materiais publicados. Todos os alunos já veem.');
    await desktop.waitFor('return document.querySelectorAll(".linha-material").length === 2');
    const detalhes = await texts('.linha-material small');
    expect(detalhes[0]).toMatch(/^PDF · 29 KB · enviado hoje, \d\d:\d\d$/);
    expect(detalhes[1]).toMatch(/^Vídeo · 3,0 MB · enviado hoje, \d\d:\d\d$/);
    await shot('materiais-1240x820');
  });

  it('hides a material from the students', async () => {
    await desktop.click('.linha-material:first-child .linha-material-acoes .btn-peq:nth-child(2)');
    await notice('Material oculto. Os alunos não veem mais.');
    await desktop.waitFor('return document.querySelector(".linha-material.rascunho .status")?.textContent === "Oculto"');
    expect(await studentSees(backend, setorId)).toEqual(['aula-solda']);
  });

  it('edits a title and section, then moves a material', async () => {
    await desktop.click('button[aria-label="Editar aula-solda"]');
    await desktop.waitFor('return document.querySelector(".modal input")');
    await retype('.modal input[type="text"]', 'Solda do conector');
    await desktop.click('.modal select');
    await desktop.click('.modal option[value="__nova__"]');
    await desktop.waitFor('return document.activeElement?.getAttribute("aria-label") === "Nome da nova seção"');
    await desktop.keys('.modal input[aria-label="Nome da nova seção"]', 'Práticas');
    await shot('editar-1240x820');
    await clickText('.modal button', 'Salvar');
    await notice('Material atualizado.');
    await desktop.waitFor('return document.querySelectorAll("h3.secao-material").length === 2');
    expect(await serviceRows(backend, `materiais?setor_id=eq.${setorId}&tipo=eq.video&select=titulo,secao`)).toEqual([
      { titulo: 'Solda do conector', secao: 'Práticas' },
    ]);

    // Back into one section, then down.
    await desktop.click('button[aria-label="Editar Solda do conector"]');
    await desktop.click('.modal select');
    await desktop.click('.modal option[value=""]');
    await clickText('.modal button', 'Salvar');
    await notice('Material atualizado.');
    await desktop.waitFor('return document.querySelectorAll("h3.secao-material").length === 0');
    await desktop.click('button[aria-label="Descer Esquema placa A10"]');
    await notice('Ordem salva.');
    expect(await serviceRows(backend, `materiais?setor_id=eq.${setorId}&select=titulo,ordem&order=ordem`)).toEqual([
      { titulo: 'Solda do conector', ordem: 0 },
      { titulo: 'Esquema placa A10', ordem: 1 },
    ]);
  });

  it('deletes a material and its stored file', async () => {
    const [{ arquivo_path }] = await serviceRows<{ arquivo_path: string }>(
      backend,
      `materiais?setor_id=eq.${setorId}&tipo=eq.pdf&select=arquivo_path`,
    );
    await desktop.click('button[aria-label="Excluir Esquema placa A10"]');
    await clickText('.modal .btn-perigo', 'Excluir');
    await notice('Material excluído.');
    await desktop.waitFor('return document.querySelectorAll(".linha-material").length === 1');
    expect(await storedObject(backend, arquivo_path)).toBe(false);
  });

  it('adds a link and looks right in a narrow window', async () => {
    await clickText('.admin-botoes button', 'Adicionar material');
    await clickText('.modal [role="tab"]', 'Link');
    await desktop.keys('.modal input[inputmode="url"]', 'HTTPS://exemplo.com.br/drivers');
    await desktop.keys('.modal input[placeholder="Ex.: Driver USB Samsung"]', 'Drivers USB');
    await clickText('.modal .btn-pri', 'Adicionar link');
    await notice('“Drivers USB” publicado. Todos os alunos já veem.');
    await desktop.waitFor('return document.querySelectorAll(".linha-material").length === 2');
    expect(await serviceRows(backend, `materiais?setor_id=eq.${setorId}&tipo=eq.link&select=link_url`)).toEqual([
      { link_url: 'HTTPS://exemplo.com.br/drivers' },
    ]);

    await desktop.setWindowSize(380, 600);
    await shot('materiais-380x600');
    await desktop.execute('document.querySelector(".lista-materiais").scrollIntoView()');
    await shot('materiais-lista-380x600');
    await clickText('.admin-botoes button', 'Adicionar material');
    await shot('enviar-380x600');
    await clickText('.modal button', 'Cancelar');
    await desktop.setWindowSize(1240, 820);
  });

  it('uploads a file chosen with the picker of “Adicionar material”', async () => {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-escolhido-'));
    try {
      const file = path.join(folder, 'Manual da fonte.pdf');
      fs.writeFileSync(file, `%PDF-1.4\n${'fonte '.repeat(2000)}`);
      await clickText('.admin-botoes button', 'Adicionar material');
      await desktop.keys('.modal input[type="file"]', file);
      await desktop.waitFor('return document.querySelectorAll(".modal .arquivo-escolhido").length === 1');
      expect(await texts('.modal .arquivo-escolhido strong')).toEqual(['Manual da fonte.pdf']);
      await clickText('.modal .btn-pri', 'Enviar');
      await desktop.waitFor('return document.querySelectorAll(".linha-material").length === 3');
      expect(await studentSees(backend, setorId)).toContain('Manual da fonte');
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });
});
