// The page in Chromium behind a gateway that fails for chosen requests (a
// 502 page, a proxy's 503 text, a 500 with a bare message) and with the
// back end's database stopped: every screen shows one Portuguese text about
// the server, never the markup or the English that came back.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startNetwork, type Network, type Rule } from '../desktop-backend/network';
import { serviceRows } from '../support/adminMaterials';
import { startBackend, type LocalBackend } from '../support/backend';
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

const UNAVAILABLE = 'O servidor não respondeu. Tente de novo em instantes.';
const DEMO_MODULE = 'a0000000-0000-4000-8000-000000000003';

type Answer = NonNullable<Rule['answer']>;
const GATEWAY_PAGE: Answer = { status: 502, type: 'text/html', body: '<html><body><h1>502 Bad Gateway</h1></body></html>' };
const PROXY_TEXT: Answer = {
  status: 503,
  type: 'text/plain',
  body: 'upstream connect error or disconnect/reset before headers. reset reason: connection failure',
};
const HTML_503: Answer = { status: 503, type: 'text/html', body: '<html><body><h1>503 Service Unavailable</h1></body></html>' };
const BARE_500: Answer = { status: 500, type: 'application/json', body: '{"message":"invalid input syntax for type uuid: \\"x\\""}' };

// Words that came back from the gateway or the database and must never be shown.
const FOREIGN = /<html|Bad Gateway|upstream|invalid input syntax|Database client error|database is not available/i;


describe('answers of a failing server, in Chromium', () => {
  let backend: LocalBackend;
  let gateway: Network;
  let site: BuiltSite;
  let browser: Browser;
  let page: Page;
  let setorId: string;
  let files: string;

  const fail = (method: string, pathStart: string, answer: Answer) => {
    gateway.rules.splice(0, gateway.rules.length, {
      matches: (req) => req.method === method && req.url.startsWith(pathStart),
      answer,
    });
  };
  const dialog = () => page.getByRole('dialog');
  const row = (titulo: string) => page.locator('.linha-material').filter({ has: page.getByText(titulo, { exact: true }) });
  const shot = (name: string) => page.screenshot({ path: path.join(screenshotDir, `servidor-${name}.png`) });

  /** Waits for `where` to say `text` and checks that nothing foreign shows with it. */
  async function expectShown(where: Locator, text: string) {
    const match = where.filter({ hasText: text }).first();
    await match.waitFor({ timeout: 15_000 });
    const shown = await match.innerText();
    expect(shown).toContain(text);
    expect(shown).not.toMatch(FOREIGN);
  }

  beforeAll(async () => {
    backend = await startBackend({ otpRateSeconds: 0 });
    gateway = await startNetwork(0, backend.url);
    site = await buildAndServe(gateway.url, backend.anonKey);
    browser = await launchBrowser();
    setorId = await moduleWithSections(backend, 'Oficina de falhas', [
      ['Manual A', 'Teoria'],
      ['Manual B', 'Teoria'],
    ]);
    files = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-falhas-'));
    fs.writeFileSync(path.join(files, 'gateway.pdf'), '%PDF-1.4\n% teste\n');
    fs.writeFileSync(path.join(files, 'sem-banco.pdf'), '%PDF-1.4\n% teste\n');
    page = await browser.context.newPage();
    page.setDefaultTimeout(15_000);
    await signInOnSite(page, site, backend, 'admin@example.com');
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
    await gateway?.stop();
    await backend?.stop();
    if (files) fs.rmSync(files, { recursive: true, force: true });
  });

  describe('the materials tab', () => {
    const tabNotice = () => page.locator('.materiais-admin > .alerta[role="status"]');
    const dialogError = () => dialog().locator('.alerta-erro');

    // Each case on a fresh load of the tab, whatever the one before left on screen.
    beforeEach(async () => {
      await page.goto(`${site.url}/#/admin/materiais`);
      await page.reload();
      await page.getByRole('tab', { name: /^Oficina de falhas/ }).click();
      await row('Manual A').waitFor();
    });

    // Each write, what the gateway answers for it, how it is made and where its failure shows.
    it.each<[string, string, string, Answer, () => Promise<void>, () => Locator]>([
      ['hiding a material', 'PATCH', '/rest/v1/materiais', GATEWAY_PAGE,
        () => row('Manual A').getByRole('button', { name: 'Ocultar' }).click(), tabNotice],
      ['editing a material', 'PATCH', '/rest/v1/materiais', PROXY_TEXT, async () => {
        await page.getByRole('button', { name: 'Editar Manual A' }).click();
        await dialog().getByLabel('Título').fill('Manual A2');
        await dialog().getByRole('button', { name: 'Salvar' }).click();
      }, tabNotice],
      ['moving a material', 'PATCH', '/rest/v1/materiais', GATEWAY_PAGE,
        () => row('Manual A').getByRole('button', { name: 'Descer Manual A' }).click(), tabNotice],
      ['deleting a material', 'DELETE', '/rest/v1/materiais', GATEWAY_PAGE, async () => {
        await page.getByRole('button', { name: 'Excluir Manual B' }).click();
        await dialog().getByRole('button', { name: 'Excluir' }).click();
      }, tabNotice],
      ['renaming a section', 'PATCH', '/rest/v1/materiais', GATEWAY_PAGE, async () => {
        await page.getByRole('button', { name: /^Seções/ }).click();
        await dialog().getByLabel('Nome da seção Teoria').fill('Prática');
        await dialog().getByRole('button', { name: 'Salvar seções' }).click();
      }, tabNotice],
      ['adding a link', 'POST', '/rest/v1/materiais', GATEWAY_PAGE, async () => {
        await page.getByRole('button', { name: 'Adicionar material' }).click();
        await dialog().getByRole('tab', { name: 'Link' }).click();
        await dialog().getByLabel('Título').fill('Driver');
        await dialog().getByLabel('Link (https://…)').fill('https://example.com/driver');
        await dialog().getByRole('button', { name: 'Adicionar link' }).click();
      }, dialogError],
      ['uploading a file', 'POST', '/storage/v1/object/materiais/', GATEWAY_PAGE, async () => {
        await page.getByRole('button', { name: 'Adicionar material' }).click();
        await page.locator('input[type="file"]').setInputFiles(path.join(files, 'gateway.pdf'));
        await dialog().getByRole('button', { name: 'Enviar' }).click();
      }, dialogError],
      ['creating a module', 'POST', '/rest/v1/setores', GATEWAY_PAGE, async () => {
        await page.getByRole('button', { name: 'Novo módulo' }).click();
        await dialog().getByLabel('Nome').fill('Módulo novo');
        await dialog().getByRole('button', { name: 'Criar módulo' }).click();
      }, tabNotice],
      ['editing a module', 'PATCH', '/rest/v1/setores', PROXY_TEXT, async () => {
        await page.getByRole('button', { name: 'Editar módulo' }).click();
        await dialog().getByLabel('Nome').fill('Oficina de falhas 2');
        await dialog().getByRole('button', { name: 'Salvar' }).click();
      }, tabNotice],
      ['ordering the modules', 'PATCH', '/rest/v1/setores', GATEWAY_PAGE, async () => {
        await page.getByRole('button', { name: 'Mudar a ordem dos módulos' }).click();
        await dialog().getByRole('button', { name: 'Subir Oficina de falhas' }).click();
        await dialog().getByRole('button', { name: 'Salvar ordem' }).click();
      }, tabNotice],
      ['deleting a module', 'POST', '/rest/v1/rpc/admin_excluir_setor', GATEWAY_PAGE, async () => {
        await deleteModuleOnTab(page, 'Oficina de falhas');
      }, tabNotice],
      ['saving the home blocks', 'POST', '/rest/v1/grupos_inicio', GATEWAY_PAGE, async () => {
        await page.getByRole('button', { name: 'Blocos da tela inicial' }).click();
        await dialog().getByLabel('Nome do bloco').first().fill('Primeiros passos');
        await dialog().getByRole('button', { name: 'Salvar blocos' }).click();
      }, tabNotice],
    ])('%s shows the fixed text', async (name, method, pathStart, answer, act, where) => {
      fail(method, pathStart, answer);
      try {
        await act();
        await expectShown(where(), UNAVAILABLE);
        if (name === 'hiding a material' || name === 'uploading a file') await shot(`materiais-${name.replace(/ /g, '-')}`);
      } finally {
        gateway.rules.length = 0;
      }
      if ((await dialog().count()) > 0) await dialog().getByRole('button', { name: 'Cancelar' }).click();
    });

    it('changed nothing while the gateway failed', async () => {
      const stored = await serviceRows(backend, `materiais?setor_id=eq.${setorId}&select=titulo,secao,publicado&order=ordem`);
      expect(stored).toEqual([
        { titulo: 'Manual A', secao: 'Teoria', publicado: true },
        { titulo: 'Manual B', secao: 'Teoria', publicado: true },
      ]);
    });
  });

  describe('the students tab', () => {
    const tabNotice = () => page.locator('.alerta[role="status"]');

    it('shows the fixed text instead of a proxy\'s words when the list cannot be read', async () => {
      fail('POST', '/rest/v1/rpc/admin_listar_alunos', PROXY_TEXT);
      try {
        await page.goto(`${site.url}/#/admin/alunos`);
        await expectShown(page.locator('.estado.erro'), UNAVAILABLE);
        await page.locator('.estado.erro').getByRole('button', { name: 'Tentar de novo' }).waitFor();
        await shot('alunos-lista');
      } finally {
        gateway.rules.length = 0;
      }
    });

    const menu = (email: string) => page.getByRole('button', { name: `Mais ações para ${email}` });
    const freshList = async () => {
      await page.goto(`${site.url}/#/admin/alunos`);
      await page.reload();
      await page.locator('.tabela-linha').first().waitFor();
    };
    it.each<[string, string, string, () => Promise<void>]>([
      ['unlinking a student', 'POST', '/rest/v1/rpc/admin_definir_status', async () => {
        await page.locator('.tabela-linha').filter({ hasText: 'joao.pereira@example.com' }).getByRole('button', { name: 'Desvincular' }).click();
        await page.getByRole('dialog', { name: 'Desvincular acesso' }).getByRole('button', { name: 'Desvincular' }).click();
      }],
      ['adding a student', 'POST', '/rest/v1/rpc/admin_adicionar_aluno', async () => {
        await page.getByRole('button', { name: 'Adicionar aluno' }).click();
        await dialog().getByLabel('Nome').fill('Bruna Teles');
        await dialog().getByLabel('E-mail').fill('bruna.teles@example.com');
        await dialog().getByRole('button', { name: 'Adicionar e vincular' }).click();
      }],
      ['changing an address', 'POST', '/rest/v1/rpc/admin_trocar_email', async () => {
        await menu('joao.pereira@example.com').click();
        await page.getByRole('menuitem', { name: 'Trocar e-mail' }).click();
        await dialog().getByLabel('Novo e-mail').fill('joao.novo@example.com');
        await dialog().getByRole('button', { name: 'Trocar e-mail' }).click();
      }],
      ['importing a list', 'POST', '/rest/v1/rpc/admin_importar_alunos', async () => {
        await page.getByRole('button', { name: 'Importar lista' }).click();
        await dialog().getByRole('textbox', { name: 'Lista de alunos' }).fill('Caio,caio@example.com');
        await dialog().getByRole('button', { name: 'Vincular 1' }).click();
      }],
      ['resending the welcome e-mail', 'POST', '/functions/v1/boas-vindas', async () => {
        await menu('joao.pereira@example.com').click();
        await page.getByRole('menuitem', { name: 'Reenviar boas-vindas' }).click();
      }],
      ['deleting a student', 'POST', '/functions/v1/admin-excluir-aluno', async () => {
        await menu('joao.pereira@example.com').click();
        await page.getByRole('menuitem', { name: 'Excluir definitivamente' }).click();
        await dialog().getByRole('textbox').fill('EXCLUIR');
        await dialog().getByRole('button', { name: 'Excluir definitivamente' }).click();
      }],
    ])('%s shows the fixed text', async (_name, method, pathStart, act) => {
      await freshList();
      fail(method, pathStart, GATEWAY_PAGE);
      try {
        await act();
        await expectShown(tabNotice(), UNAVAILABLE);
      } finally {
        gateway.rules.length = 0;
      }
      if ((await dialog().count()) > 0) await dialog().getByRole('button', { name: 'Cancelar' }).click();
    });
  });

  describe('the study screens', () => {
    const errorState = () => page.locator('.estado.erro');

    it.each<[string, string, string, Answer]>([
      ['home', '#/inicio', '/rest/v1/setores', HTML_503],
      ['module', `#/setor/${DEMO_MODULE}`, '/rest/v1/materiais', HTML_503],
      ['history', '#/historico', '/rest/v1/historico', HTML_503],
      ['home, on a bare 500', '#/inicio', '/rest/v1/setores', BARE_500],
    ])('the %s screen shows the fixed text above "Tentar de novo"', async (name, hash, pathStart, answer) => {
      fail('GET', pathStart, answer);
      try {
        await page.goto(`${site.url}/${hash}`);
        await expectShown(errorState(), UNAVAILABLE);
        await errorState().getByRole('button', { name: 'Tentar de novo' }).waitFor();
        await shot(`estudo-${name.replace(/[ ,]+/g, '-')}`);
      } finally {
        gateway.rules.length = 0;
      }
    });
  });

  describe('with the database stopped', () => {
    beforeAll(async () => {
      await backend.database.stop();
    });
    afterAll(async () => {
      await backend.database.start();
    });

    it.each([
      ['home', '#/inicio'],
      ['module', `#/setor/${DEMO_MODULE}`],
      ['history', '#/historico'],
    ])('the %s screen shows the fixed text', async (name, hash) => {
      await page.goto(`${site.url}/${hash}`);
      await expectShown(page.locator('.estado.erro'), UNAVAILABLE);
      await shot(`sem-banco-${name}`);
    });

    it('hiding a material and uploading a file show the fixed text', async () => {
      // The tab's lists cannot be read either; the rows come from before the stop.
      await backend.database.start();
      await page.goto(`${site.url}/#/admin/materiais`);
      await page.getByRole('tab', { name: /^Oficina de falhas/ }).click();
      await row('Manual A').waitFor();
      await backend.database.stop();

      await row('Manual A').getByRole('button', { name: 'Ocultar' }).click();
      await expectShown(page.locator('.materiais-admin > .alerta[role="status"]'), UNAVAILABLE);

      await page.getByRole('button', { name: 'Adicionar material' }).click();
      await page.locator('input[type="file"]').setInputFiles(path.join(files, 'sem-banco.pdf'));
      await dialog().getByRole('button', { name: 'Enviar' }).click();
      await expectShown(dialog().locator('.alerta-erro'), `sem-banco.pdf: ${UNAVAILABLE}`);
      await shot('sem-banco-envio');
      await dialog().getByRole('button', { name: 'Cancelar' }).click();
    });
  });
});
