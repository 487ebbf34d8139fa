// Two administrators at once, each in a Chromium context of their own, against
// the real local back end: one deletes or changes what the other is about to
// write. The late write says, in Portuguese, that its item is gone or changed
// and the list shows the truth again; a module deleted under an upload leaves
// no stored file without its row.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startNetwork, type Network } from '../desktop-backend/network';
import { adminModule, serviceRows } from '../support/adminMaterials';
import { startBackend, waitUntil, type LocalBackend } from '../support/backend';
import { moduleWithSections } from '../support/organisation';
import {
  buildAndServe,
  deleteModuleOnTab,
  launchBrowser,
  screenshotDir,
  signInOnSite,
  type Browser,
  type BuiltSite,
} from './support';

const MODULE_GONE = 'Este módulo não existe mais. Outro administrador pode tê-lo excluído.';
const MATERIAL_GONE = 'Este material não existe mais. Outro administrador pode tê-lo excluído.';
const SECTION_CHANGED =
  'Esta seção mudou enquanto você editava: outro administrador a alterou. Confira a lista e tente de novo.';
const MATERIAL_CHANGED =
  'Este material mudou enquanto você editava: outro administrador o alterou. Confira a lista e tente de novo.';
const MODULE_CHANGED =
  'Este módulo mudou enquanto você editava: outro administrador o alterou. Confira a lista e tente de novo.';
const SECOND_ADMIN = 'coordenacao.2@example.com';


describe('two administrators at once, in Chromium', () => {
  let backend: LocalBackend;
  let gateway: Network;
  let site: BuiltSite;
  let browserA: Browser;
  let browserB: Browser;
  let a: Page;
  let b: Page;
  let files: string;

  const dialog = (page: Page) => page.getByRole('dialog');
  const notice = (page: Page) => page.locator('.materiais-admin > .alerta[role="status"]');
  const row = (page: Page, titulo: string) =>
    page.locator('.linha-material').filter({ has: page.getByText(titulo, { exact: true }) });
  /** Fills one field of the open dialog and presses its save button. */
  const fillAndSave = async (page: Page, field: string, value: string, save = 'Salvar') => {
    await dialog(page).getByLabel(field).fill(value);
    await dialog(page).getByRole('button', { name: save }).click();
  };
  const expectNotice = async (page: Page, texto: string) => {
    await notice(page).filter({ hasText: texto }).waitFor({ timeout: 15_000 });
    expect(await notice(page).textContent()).toBe(texto);
  };

  /** Opens the materials tab on a module, as each administrator has it in front of them. */
  async function openModule(page: Page, nome: string) {
    await page.goto(`${site.url}/#/admin/materiais`);
    // a fresh load: the module was made after the tab last read its list
    await page.reload();
    await page.getByRole('tab', { name: new RegExp(`^${nome}`) }).click();
    await expect.poll(() => page.locator('.modulo-cabecalho-texto strong').textContent()).toBe(nome);
  }

  async function deleteModule(page: Page, nome: string) {
    await deleteModuleOnTab(page, nome);
    await expectNotice(page, `Módulo “${nome}” excluído.`);
  }

  /** The names of the module's files in the bucket, as the storage keeps them. */
  async function storedFiles(setorId: string): Promise<string[]> {
    const out = await backend.database.psql(
      '-tAc',
      `select name from storage.objects where bucket_id = 'materiais' and name like '${setorId}/%' order by name`,
    );
    return out.split('\n').filter((line) => line.trim() !== '');
  }

  beforeAll(async () => {
    backend = await startBackend({ otpRateSeconds: 0 });
    await backend.database.psql(
      '-c',
      `insert into public.alunos (nome, email, status, admin) values ('Segunda Coordenação', '${SECOND_ADMIN}', 'ativo', true)`,
    );
    gateway = await startNetwork(0, backend.url);
    site = await buildAndServe(gateway.url, backend.anonKey);
    [browserA, browserB] = await Promise.all([launchBrowser(), launchBrowser()]);
    [a, b] = await Promise.all([browserA.context.newPage(), browserB.context.newPage()]);
    for (const page of [a, b]) page.setDefaultTimeout(15_000);
    await signInOnSite(a, site, backend, 'admin@example.com');
    await signInOnSite(b, site, backend, SECOND_ADMIN);
    files = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-corrida-'));
    fs.writeFileSync(path.join(files, 'esquema-tardio.pdf'), '%PDF-1.4\n% teste\n'.repeat(100));
  });
  afterAll(async () => {
    await browserA?.close();
    await browserB?.close();
    await site?.close();
    await gateway?.stop();
    await backend?.stop();
    if (files) fs.rmSync(files, { recursive: true, force: true });
  });

  describe('a material added to a module the other deleted', () => {
    it.each<[string, (page: Page) => Promise<void>]>([
      ['a link', async (page) => {
        await dialog(page).getByRole('tab', { name: 'Link' }).click();
        await dialog(page).getByLabel('Título').fill('Driver tardio');
        await fillAndSave(page, 'Link (https://…)', 'https://example.com/driver', 'Adicionar link');
      }],
      ['a file', async (page) => {
        await page.locator('input[type="file"]').setInputFiles(path.join(files, 'esquema-tardio.pdf'));
        await dialog(page).getByRole('button', { name: 'Enviar' }).click();
      }],
    ])('%s is refused in Portuguese, and no file stays behind', async (kind, add) => {
      const nome = `Apagado sob ${kind === 'a link' ? 'link' : 'envio'}`;
      const setorId = await adminModule(backend, nome);
      await Promise.all([openModule(a, nome), openModule(b, nome)]);
      // B opened the dialog before A deleted the module.
      await b.getByRole('button', { name: 'Adicionar material' }).click();
      await deleteModule(a, nome);

      await add(b);
      const error = dialog(b).locator('.alerta-erro');
      await error.waitFor({ timeout: 15_000 });
      expect(await error.innerText()).toMatch(new RegExp(`: ${MODULE_GONE}$`));
      if (kind === 'a file') await b.screenshot({ path: path.join(screenshotDir, 'dois-admins-modulo-apagado-envio.png') });
      await dialog(b).getByRole('button', { name: 'Cancelar' }).click();
      expect(await serviceRows(backend, `materiais?setor_id=eq.${setorId}&select=id`)).toEqual([]);
      expect(await storedFiles(setorId)).toEqual([]);
    });
  });

  describe('a change to what the other deleted or changed first', () => {
    interface Case {
      name: string;
      /** What B opens before A acts, if anything. */
      prepareB?: (page: Page) => Promise<void>;
      actA: (page: Page, nome: string) => Promise<void>;
      actB: (page: Page) => Promise<void>;
      text: string;
      /** What B's tab shows once it has reloaded, and what is stored. */
      after: (page: Page, setorId: string, nome: string) => Promise<void>;
    }
    const deleteMaterial = async (page: Page) => {
      await page.getByRole('button', { name: 'Excluir Manual b' }).click();
      await dialog(page).getByRole('button', { name: 'Excluir' }).click();
      await expectNotice(page, 'Material excluído.');
    };
    const materialGoneFromList = async (page: Page) => {
      await expect.poll(() => row(page, 'Manual b').count()).toBe(0);
      await row(page, 'Manual a').waitFor();
    };

    it.each<Case>([
      {
        name: 'editing a deleted material',
        prepareB: (page) => page.getByRole('button', { name: 'Editar Manual b' }).click(),
        actA: deleteMaterial,
        actB: (page) => fillAndSave(page, 'Título', 'Manual b revisto'),
        text: MATERIAL_GONE,
        after: materialGoneFromList,
      },
      {
        name: 'hiding a deleted material',
        actA: deleteMaterial,
        actB: (page) => row(page, 'Manual b').getByRole('button', { name: 'Ocultar' }).click(),
        text: MATERIAL_GONE,
        after: materialGoneFromList,
      },
      {
        name: 'saving a deleted module',
        prepareB: (page) => page.getByRole('button', { name: 'Editar módulo' }).click(),
        actA: (page, nome) => deleteModule(page, nome),
        actB: (page) => fillAndSave(page, 'Descrição (opcional)', 'Revisto'),
        text: MODULE_GONE,
        after: async (page, setorId, nome) => {
          await expect.poll(() => page.getByRole('tab', { name: new RegExp(`^${nome}`) }).count()).toBe(0);
          expect(await serviceRows(backend, `setores?id=eq.${setorId}&select=id`)).toEqual([]);
        },
      },
      {
        name: 'editing a material the other changed',
        prepareB: (page) => page.getByRole('button', { name: 'Editar Manual b' }).click(),
        actA: async (page) => {
          await page.getByRole('button', { name: 'Editar Manual b' }).click();
          await fillAndSave(page, 'Título', 'Manual b por A');
          await expectNotice(page, 'Material atualizado.');
        },
        actB: (page) => fillAndSave(page, 'Descrição (opcional)', 'Descrita por B'),
        text: MATERIAL_CHANGED,
        after: async (page, setorId) => {
          await row(page, 'Manual b por A').waitFor();
          const query = `materiais?setor_id=eq.${setorId}&select=titulo,descricao&order=ordem`;
          expect(await serviceRows(backend, query)).toEqual([
            { titulo: 'Manual a', descricao: null },
            { titulo: 'Manual b por A', descricao: null },
          ]);
        },
      },
      {
        name: 'saving a module the other renamed',
        prepareB: (page) => page.getByRole('button', { name: 'Editar módulo' }).click(),
        actA: async (page, nome) => {
          await page.getByRole('button', { name: 'Editar módulo' }).click();
          await fillAndSave(page, 'Nome', `${nome} por A`);
          await expectNotice(page, 'Módulo atualizado.');
        },
        actB: (page) => fillAndSave(page, 'Descrição (opcional)', 'Revisto por B'),
        text: MODULE_CHANGED,
        after: async (page, setorId, nome) => {
          await expect.poll(() => page.locator('.modulo-cabecalho-texto strong').textContent()).toBe(`${nome} por A`);
          expect(await serviceRows(backend, `setores?id=eq.${setorId}&select=nome,descricao`)).toEqual([
            { nome: `${nome} por A`, descricao: null },
          ]);
        },
      },
      {
        name: 'renaming a section the other renamed',
        prepareB: async (page) => {
          await page.getByRole('button', { name: /^Seções/ }).click();
          await dialog(page).getByLabel('Nome da seção Teoria').waitFor();
        },
        actA: async (page) => {
          await page.getByRole('button', { name: /^Seções/ }).click();
          await fillAndSave(page, 'Nome da seção Teoria', 'Por A', 'Salvar seções');
          await expectNotice(page, 'Seções atualizadas.');
        },
        actB: (page) => fillAndSave(page, 'Nome da seção Teoria', 'Por B', 'Salvar seções'),
        text: SECTION_CHANGED,
        after: async (page, setorId) => {
          await expect.poll(() => page.locator('h3.secao-material').allTextContents()).toEqual(['Por A 2']);
          const stored = await serviceRows(backend, `materiais?setor_id=eq.${setorId}&select=secao`);
          expect(stored).toEqual([{ secao: 'Por A' }, { secao: 'Por A' }]);
        },
      },
    ])('$name fails with its text and shows the truth', async ({ name, prepareB, actA, actB, text, after }) => {
      const nome = `Corrida ${name.split(' ')[0]} ${name.split(' ').at(-1)}`;
      const setorId = await moduleWithSections(backend, nome, [
        ['Manual a', 'Teoria'],
        ['Manual b', 'Teoria'],
      ]);
      await Promise.all([openModule(a, nome), openModule(b, nome)]);
      await row(b, 'Manual b').waitFor();
      await prepareB?.(b);
      await actA(a, nome);

      await actB(b);
      await expectNotice(b, text);
      expect(await dialog(b).count()).toBe(0);
      await after(b, setorId, nome);
      if (name === 'renaming a section the other renamed') await b.screenshot({ path: path.join(screenshotDir, 'dois-admins-secao-mudou.png') });
    });
  });

  it('a module deleted while an upload lands leaves no file without its row', async () => {
    const nome = 'Apagado durante envio';
    const setorId = await adminModule(backend, nome);
    await Promise.all([openModule(a, nome), openModule(b, nome)]);
    // A's deletion is held on its way while B's upload is stored and its row written.
    let deletionSeen = false;
    gateway.rules.push({
      matches: (req) =>
        ((req.method === 'DELETE' && req.url.startsWith('/rest/v1/setores')) ||
          (req.method === 'POST' && req.url.startsWith('/rest/v1/rpc/admin_excluir_setor'))) &&
        (deletionSeen = true),
      delayMs: 4000,
    });
    try {
      await deleteModuleOnTab(a, nome);
      await waitUntil(() => deletionSeen, 'the deletion on its way');

      await b.getByRole('button', { name: 'Adicionar material' }).click();
      await b.locator('input[type="file"]').setInputFiles(path.join(files, 'esquema-tardio.pdf'));
      await dialog(b).getByRole('button', { name: 'Enviar' }).click();
      await expectNotice(b, '“esquema-tardio” publicado. Todos os alunos já veem.');
      await expectNotice(a, `Módulo “${nome}” excluído.`);
    } finally {
      gateway.rules.length = 0;
    }
    // The removals are over before the deletion reports success.
    expect(await serviceRows(backend, `materiais?setor_id=eq.${setorId}&select=id`)).toEqual([]);
    expect(await storedFiles(setorId)).toEqual([]);
  });
});
