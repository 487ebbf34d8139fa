// The demo administrator manages a module's materials in Chromium against the
// real local back end: uploads with progress, publishing, editing, ordering,
// deleting, links, dropped files, and a stopped or partly failed batch.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startBackend, type LocalBackend } from '../support/backend';
import { adminModule, serviceRows, storedObject, studentSees } from '../support/adminMaterials';
import { buildAndServe, launchBrowser, screenshotDir, type Browser, type BuiltSite } from './support';

describe('the materials tab in Chromium', () => {
  let backend: LocalBackend;
  let site: BuiltSite;
  let browser: Browser;
  let page: Page;
  let setorId: string;
  let files: string;

  const shot = (name: string) => page.screenshot({ path: path.join(screenshotDir, `${name}.png`) });
  const notice = () => page.locator('.materiais-admin > .alerta[role="status"]');
  // The notice of the action before may still show: wait for this one's text.
  const expectNotice = async (texto: string, timeout = 15_000) => {
    await notice().filter({ hasText: texto }).waitFor({ timeout });
    expect(await notice().textContent()).toBe(texto);
  };
  const row = (titulo: string) => page.locator('.linha-material').filter({ has: page.getByText(titulo, { exact: true }) });
  const dialog = () => page.getByRole('dialog');

  beforeAll(async () => {
    backend = await startBackend({ otpRateSeconds: 0 });
    site = await buildAndServe(backend.url, backend.anonKey);
    browser = await launchBrowser();
    setorId = await adminModule(backend, 'Oficina de testes');
    files = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-envios-'));
    fs.writeFileSync(path.join(files, 'Mapa_de carga A12.pdf'), '%PDF-1.4\n% teste\n'.repeat(2000));
    fs.writeFileSync(path.join(files, 'aula-conector.mp4'), Buffer.alloc(24 * 1024 * 1024, 7));
    fs.writeFileSync(path.join(files, 'foto.png'), Buffer.alloc(2048, 1));
    fs.writeFileSync(path.join(files, 'antes.png'), Buffer.alloc(1024, 2));
    fs.writeFileSync(path.join(files, 'depois.webp'), Buffer.alloc(1024, 3));

    page = await browser.context.newPage();
    // Record every upload progress event the page's own requests fire.
    await page.addInitScript(() => {
      const w = window as unknown as { __progresso: number[] };
      w.__progresso = [];
      const send = XMLHttpRequest.prototype.send;
      XMLHttpRequest.prototype.send = function (body) {
        this.upload.addEventListener('progress', (e) => {
          if (e.lengthComputable) w.__progresso.push(e.loaded / e.total);
        });
        return send.call(this, body);
      };
    });
    await page.goto(site.url);
    await page.getByLabel('E-mail da compra').fill('admin@example.com');
    await page.getByRole('button', { name: 'Receber código' }).click();
    await page.getByLabel('Código de 6 dígitos').fill(await backend.lastCode('admin@example.com'));
    await page.locator('.moldura').waitFor();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
    await backend?.stop();
    if (files) fs.rmSync(files, { recursive: true, force: true });
  });

  it('opens on the materials tab and selects the module chosen last', async () => {
    await page.goto(`${site.url}/#/admin/materiais`);
    await page.locator('.chip-setor.ativo').waitFor();
    await page.getByRole('tab', { name: 'Oficina de testes' }).click();
    await page.getByText('Nenhum material em “Oficina de testes”').waitFor();
    expect(await page.evaluate(() => localStorage.getItem('orvane.admin.setor'))).toBe(setorId);
    await page.reload();
    await expect.poll(() => page.locator('.chip-setor.ativo').textContent()).toBe('Oficina de testes');
    await page.getByText('Nenhum material em “Oficina de testes”').waitFor();
    await shot('materiais-vazio-1240x820');
  });

  it('uploads a PDF and a video with progress and lists them with size and date', async () => {
    await page.getByRole('button', { name: 'Adicionar material' }).click();
    await page.locator('input[type="file"]').setInputFiles([
      path.join(files, 'Mapa_de carga A12.pdf'),
      path.join(files, 'aula-conector.mp4'),
    ]);
    await expect(dialog().locator('.arquivo-escolhido').allTextContents()).resolves.toEqual([
      'Mapa_de carga A12.pdfPDF · 33 KB',
      'aula-conector.mp4Vídeo · 24 MB',
    ]);
    expect(await dialog().getByLabel('Título').count()).toBe(0);
    await shot('enviar-dois-1240x820');
    await page.getByRole('button', { name: 'Enviar 2' }).click();
    await dialog().locator('.progresso-envio').waitFor();
    await expectNotice('2 materiais publicados. Todos os alunos já veem.', 30_000);
    expect(await dialog().count()).toBe(0);

    const progresso = await page.evaluate(() => (window as unknown as { __progresso: number[] }).__progresso);
    expect(progresso.at(-1)).toBe(1);
    expect(progresso.every((f) => f >= 0 && f <= 1)).toBe(true);

    await expect.poll(() => row('Mapa de carga A12').locator('small').textContent()).toMatch(/^PDF · 33 KB · enviado hoje, \d\d:\d\d$/);
    await expect.poll(() => row('aula-conector').locator('small').textContent()).toMatch(/^Vídeo · 24 MB · enviado hoje, \d\d:\d\d$/);
    await expect.poll(() => page.locator('.modulo-cabecalho-texto span').textContent()).toBe('Sem descrição · 2 materiais');
    await expect.poll(() => page.locator('.chip-setor.ativo small').textContent()).toBe('2');
    await shot('materiais-lista-1240x820');
  });

  it('hides one, and the demo student no longer sees it', async () => {
    await row('Mapa de carga A12').getByRole('button', { name: 'Ocultar' }).click();
    await expectNotice('Material oculto. Os alunos não veem mais.');
    await expect.poll(() => row('Mapa de carga A12').getAttribute('class')).toBe('linha-material rascunho');
    await expect.poll(() => row('Mapa de carga A12').locator('.status').textContent()).toBe('Oculto');
    await expect.poll(() => page.locator('.chip-setor.ativo small').textContent()).toBe('1');
    expect(await studentSees(backend, setorId)).toEqual(['aula-conector']);
  });

  it('moves a material down within its section and saves the order', async () => {
    await row('Mapa de carga A12').getByRole('button', { name: 'Descer Mapa de carga A12' }).click();
    await expectNotice('Ordem salva.');
    await expect.poll(() => page.locator('.linha-material-texto strong').allTextContents()).toEqual([
      'aula-conector',
      'Mapa de carga A12',
    ]);
    const stored = await serviceRows(backend, `materiais?setor_id=eq.${setorId}&select=titulo,ordem&order=ordem`);
    expect(stored).toEqual([
      { titulo: 'aula-conector', ordem: 0 },
      { titulo: 'Mapa de carga A12', ordem: 1 },
    ]);
    await expect.poll(() => row('aula-conector').getByRole('button', { name: 'Subir aula-conector' }).isDisabled()).toBe(true);
  });

  it('edits a title and gives it a new section', async () => {
    await page.getByRole('button', { name: 'Editar aula-conector' }).click();
    await dialog().getByLabel('Título').fill('Aula: conector de carga');
    await dialog().getByLabel('Seção').selectOption('__nova__');
    await dialog().getByLabel('Nome da nova seção').fill(' Vídeos ');
    await shot('editar-1240x820');
    await dialog().getByRole('button', { name: 'Salvar' }).click();
    await expectNotice('Material atualizado.');
    await expect.poll(() => page.locator('h3.secao-material').allTextContents()).toEqual(['Geral 1', 'Vídeos 1']);
    const stored = await serviceRows(backend, `materiais?setor_id=eq.${setorId}&tipo=eq.video&select=titulo,secao`);
    expect(stored).toEqual([{ titulo: 'Aula: conector de carga', secao: 'Vídeos' }]);
  });

  it('deletes a material, and its file is gone from storage', async () => {
    const [{ arquivo_path }] = await serviceRows<{ arquivo_path: string }>(
      backend,
      `materiais?setor_id=eq.${setorId}&tipo=eq.pdf&select=arquivo_path`,
    );
    expect(await storedObject(backend, arquivo_path)).toBe(true);
    await page.getByRole('button', { name: 'Excluir Mapa de carga A12' }).click();
    await expect(dialog().locator('p').first().textContent()).resolves.toBe(
      'Mapa de carga A12 sai do app de todos os alunos e o arquivo é apagado do servidor.',
    );
    await dialog().getByRole('button', { name: 'Excluir' }).click();
    await expectNotice('Material excluído.');
    await expect.poll(() => row('Mapa de carga A12').count()).toBe(0);
    expect(await storedObject(backend, arquivo_path)).toBe(false);
  });

  it('adds a link typed with the scheme in capitals', async () => {
    await page.getByRole('button', { name: 'Adicionar material' }).click();
    await dialog().getByRole('tab', { name: 'Link' }).click();
    const adicionar = dialog().getByRole('button', { name: 'Adicionar link' });
    await dialog().getByLabel('Título').fill('Driver USB Samsung');
    await dialog().getByLabel('Link (https://…)').fill('http://exemplo.com.br/driver');
    expect(await adicionar.isDisabled()).toBe(true);
    await dialog().getByLabel('Link (https://…)').fill('  HTTPS://Exemplo.com.br/driver  ');
    await adicionar.click();
    await expectNotice('“Driver USB Samsung” publicado. Todos os alunos já veem.');
    await expect.poll(() => row('Driver USB Samsung').locator('small').textContent()).toMatch(/^Link · exemplo\.com\.br · enviado hoje/);
    const [stored] = await serviceRows(backend, `materiais?setor_id=eq.${setorId}&tipo=eq.link&select=link_url`);
    expect(stored).toEqual({ link_url: 'HTTPS://Exemplo.com.br/driver' });
  });

  async function dropFiles(specs: Array<{ name: string; type: string; size: number }>) {
    const dataTransfer = await page.evaluateHandle((list) => {
      const dt = new DataTransfer();
      for (const f of list) dt.items.add(new File([new Uint8Array(f.size)], f.name, { type: f.type }));
      return dt;
    }, specs);
    await page.dispatchEvent('.materiais-admin', 'dragover', { dataTransfer });
    return async () => page.dispatchEvent('.materiais-admin', 'drop', { dataTransfer });
  }

  it('opens the upload dialog with the files dropped on the tab, ignoring refused kinds', async () => {
    const drop = await dropFiles([
      { name: 'esquema_placa_A10.pdf', type: 'application/pdf', size: 4096 },
      { name: 'notas.txt', type: 'text/plain', size: 10 },
    ]);
    await expect.poll(() => page.locator('.soltar-aqui').textContent()).toBe('Solte para enviar em “Oficina de testes”');
    expect(await page.locator('.materiais-admin').getAttribute('class')).toBe('materiais-admin arrastando');
    await shot('soltar-1240x820');
    await drop();
    await expect(dialog().locator('.alerta-erro').textContent()).resolves.toBe('Ignorado (tipo não aceito): notas.txt');
    await expect(dialog().getByLabel('Título').inputValue()).resolves.toBe('esquema placa A10');
    expect(await page.locator('.soltar-aqui').count()).toBe(0);
    await shot('soltar-dialogo-1240x820');

    await page.setViewportSize({ width: 380, height: 600 });
    await shot('enviar-380x600');
    await dialog().getByRole('button', { name: 'Cancelar' }).click();
    await shot('materiais-380x600');
    await row('Driver USB Samsung').scrollIntoViewIfNeeded();
    await shot('materiais-lista-380x600');
    await page.setViewportSize({ width: 1240, height: 820 });
  });

  it('lists a dropped empty file by its kind alone, with no size after the separator', async () => {
    const drop = await dropFiles([
      { name: 'esquema.PDF', type: '', size: 0 },
      { name: 'placa.png', type: 'image/png', size: 2048 },
    ]);
    await drop();
    await dialog().locator('.arquivo-escolhido').nth(1).waitFor();
    await expect(dialog().locator('.arquivo-escolhido small').allTextContents()).resolves.toEqual(['PDF', 'Imagem · 2 KB']);
    await dialog().getByRole('button', { name: 'Cancelar' }).click();
    await dialog().waitFor({ state: 'detached' });
  });

  it('stops a batch at the file under way and keeps it for another try', async () => {
    const cdp = await page.context().newCDPSession(page);
    // a slow line, so the first file is still on its way when "Parar envio" is pressed
    await cdp.send('Network.emulateNetworkConditions', {
      offline: false,
      latency: 0,
      downloadThroughput: -1,
      uploadThroughput: 2 * 1024 * 1024,
    });
    const antes = await serviceRows(backend, `materiais?setor_id=eq.${setorId}&select=id`);
    await page.getByRole('button', { name: 'Adicionar material' }).click();
    await page.locator('input[type="file"]').setInputFiles([
      path.join(files, 'aula-conector.mp4'),
      path.join(files, 'Mapa_de carga A12.pdf'),
      path.join(files, 'foto.png'),
    ]);
    await page.getByRole('button', { name: 'Enviar 3' }).click();
    await expect(dialog().locator('.progresso-envio span').textContent()).resolves.toBe('Enviando 1 de 3…');
    await page.waitForFunction(() => {
      const bar = document.querySelector<HTMLElement>('.progresso-envio .barra > div');
      return bar !== null && parseFloat(bar.style.width) > 0;
    });
    await shot('enviando-1240x820');
    await dialog().getByRole('button', { name: 'Parar envio' }).click();
    await expect(dialog().locator('.alerta-erro').textContent()).resolves.toBe(
      '0 enviados. Não deu certo:\naula-conector.mp4: Envio cancelado.',
    );
    await expect(dialog().locator('.arquivo-escolhido strong').allTextContents()).resolves.toEqual(['aula-conector.mp4']);
    await expect(dialog().getByLabel('Título').inputValue()).resolves.toBe('');
    expect(await dialog().getByRole('button', { name: 'Enviar' }).isDisabled()).toBe(true);
    await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
    await cdp.detach();
    expect(await serviceRows(backend, `materiais?setor_id=eq.${setorId}&select=id`)).toEqual(antes);
    await dialog().getByRole('button', { name: 'Cancelar' }).click();
  });

  it('sends the rest of a batch when one file fails, and keeps only the failed one', async () => {
    const grande = path.join(files, 'aula-longa.mp4');
    fs.writeFileSync(grande, Buffer.alloc(50 * 1024 * 1024 + 1));
    await page.getByRole('button', { name: 'Adicionar material' }).click();
    await dialog().getByRole('checkbox').uncheck();
    await page.locator('input[type="file"]').setInputFiles([
      path.join(files, 'antes.png'),
      grande,
      path.join(files, 'depois.webp'),
    ]);
    await page.getByRole('button', { name: 'Enviar 3' }).click();
    await expect(dialog().locator('.alerta-erro').textContent({ timeout: 30_000 })).resolves.toBe(
      '2 enviados. Não deu certo:\naula-longa.mp4: O arquivo passou do tamanho máximo aceito pelo servidor (50 MB no plano gratuito do Supabase). Comprima o vídeo ou aumente o limite no plano Pro.',
    );
    await expect(dialog().locator('.arquivo-escolhido strong').allTextContents()).resolves.toEqual(['aula-longa.mp4']);
    await shot('falha-parcial-1240x820');
    await dialog().getByRole('button', { name: 'Cancelar' }).click();
    await row('depois').waitFor();
    await expect.poll(() => row('antes').locator('.status').textContent()).toBe('Oculto');
  });
});
