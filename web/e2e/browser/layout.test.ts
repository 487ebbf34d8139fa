// The look of the frame in a real browser engine. The back end is answered by
// the browser context itself, so these run without the local back end.
import fs from 'node:fs';
import path from 'node:path';
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { buildAndServe, launchBrowser, screenshotDir, type Browser, type BuiltSite } from './support';

const BACKEND = 'http://backend.test';

const b64 = (o: unknown) => Buffer.from(JSON.stringify(o)).toString('base64url');
const exp = () => Math.floor(Date.now() / 1000) + 3600;
const accessToken = () =>
  `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64({ sub: 'u1', email: 'maria.silva@example.com', role: 'authenticated', exp: exp() })}.x`;
const user = { id: 'u1', email: 'maria.silva@example.com', aud: 'authenticated', role: 'authenticated', app_metadata: {}, user_metadata: {}, created_at: '2024-01-01T00:00:00Z' };

let registro = { ativo: true, admin: true, nome: 'Maria Silva', email: 'maria.silva@example.com', motivo: null as string | null };

async function answer(route: Route) {
  const url = new URL(route.request().url());
  const cors = {
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Headers': '*',
    'Access-Control-Allow-Methods': 'GET, POST, PATCH, DELETE, OPTIONS',
  };
  const json = (status: number, body: unknown) =>
    route.fulfill({ status, headers: { ...cors, 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  if (route.request().method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
  switch (url.pathname) {
    case '/functions/v1/solicitar-codigo':
      return json(200, { ok: true });
    case '/auth/v1/verify':
      return json(200, { access_token: accessToken(), refresh_token: 'r', token_type: 'bearer', expires_in: 3600, expires_at: exp(), user });
    case '/auth/v1/user':
      return json(200, user);
    case '/rest/v1/rpc/meu_acesso':
      return json(200, registro);
    case '/auth/v1/logout':
      return route.fulfill({ status: 204, headers: cors });
    default:
      return json(404, { message: 'not found' });
  }
}

describe('frame layout in Chromium', () => {
  let site: BuiltSite;
  let browser: Browser;
  let page: Page;

  beforeAll(async () => {
    site = await buildAndServe(BACKEND, 'chave-publica-de-teste');
    browser = await launchBrowser();
    await browser.context.route(`${BACKEND}/**`, answer);
    page = await browser.context.newPage();
  });
  afterAll(async () => {
    await browser?.close();
    await site?.close();
  });

  const box = (selector: string) => page.locator(selector).first().boundingBox();
  const style = (selector: string, prop: string) =>
    page.locator(selector).first().evaluate((el, p) => getComputedStyle(el).getPropertyValue(p), prop);
  const shot = (name: string) => page.screenshot({ path: path.join(screenshotDir, `${name}.png`) });

  it('centres the sign-in card on the dark page', async () => {
    await page.goto(site.url);
    await page.getByLabel('E-mail da compra').waitFor();
    await shot('entrar-1240x820');
    expect(await style('body', 'background-color')).toBe('rgb(21, 24, 28)');
    const card = (await box('.login-cartao'))!;
    expect(card.width).toBe(400);
    expect(Math.abs(card.x + card.width / 2 - 620)).toBeLessThanOrEqual(1);
    expect(await style('.login-cartao', 'border-radius')).toBe('18px');
    const input = (await box('#email'))!;
    expect(input.height).toBeGreaterThanOrEqual(44);
    expect(await style('#email', 'padding-left')).toBe('42px');
  });

  it('loads one style sheet, which holds the classes of every folder of screens', async () => {
    const built = fs.readdirSync(path.join(site.dir, 'assets')).filter((f) => f.endsWith('.css'));
    expect(built).toHaveLength(1);
    const selectors = await page.evaluate(() => {
      const found: string[] = [];
      const walk = (rules: CSSRuleList) => {
        for (const rule of rules) {
          if (rule instanceof CSSStyleRule) found.push(...rule.selectorText.split(',').map((s) => s.trim()));
          else if (rule instanceof CSSGroupingRule) walk(rule.cssRules);
        }
      };
      for (const sheet of document.styleSheets) walk(sheet.cssRules);
      return { sheets: [...document.styleSheets].map((s) => s.href), found };
    });
    expect(selectors.sheets).toEqual([`${site.url}/assets/${built[0]}`]);
    // the theme, the shared kit, and one class of each folder's file
    expect(selectors.found).toEqual(
      expect.arrayContaining([':root', '.cartao', '.moldura', '.passo', '.leitor-barra', '.tabela-linha']),
    );
  });

  it('shows six code boxes, marks the next one, and keeps a disabled primary button unchanged on hover', async () => {
    await page.getByLabel('E-mail da compra').fill('maria.silva@example.com');
    await page.getByRole('button', { name: 'Receber código' }).click();
    await page.getByLabel('Código de 6 dígitos').pressSequentially('12');
    const boxes = page.locator('.codigo-caixa');
    await expect(boxes.count()).resolves.toBe(6);
    expect((await boxes.nth(0).boundingBox())!.height).toBe(56);
    expect(await boxes.nth(2).evaluate((el) => getComputedStyle(el).borderColor)).toBe('rgb(61, 214, 140)');
    await shot('codigo-1240x820');

    const entrar = page.getByRole('button', { name: 'Entrar' });
    // Read the colours once any transition (the button has just turned disabled) has run out.
    const settled = () =>
      entrar.evaluate(async (el) => {
        await Promise.all(el.getAnimations().map((a) => a.finished));
        return [getComputedStyle(el).backgroundColor, getComputedStyle(el).opacity];
      });
    const before = await settled();
    await entrar.hover({ force: true });
    const after = await settled();
    expect(before).toEqual(['rgb(61, 214, 140)', '0.5']);
    expect(after).toEqual(before);
  });

  it('signs in to the shell with the side bar on a wide window', async () => {
    await page.getByLabel('Código de 6 dígitos').pressSequentially('3456');
    await page.locator('.moldura').waitFor();
    expect(new URL(page.url()).hash).toBe('#/inicio');
    expect((await box('.lateral'))!.width).toBe(248);
    await expect(page.locator('.abas-baixo').isVisible()).resolves.toBe(false);
    expect(await style('.nav-item.ativo', 'color')).toBe('rgb(61, 214, 140)');
    expect(await page.locator('.avatar').textContent()).toBe('MS');
    await shot('inicio-1240x820');
  });

  it.each([
    [761, true],
    [760, false],
  ])('at %ipx the side bar shows: %s', async (width, lateral) => {
    await page.setViewportSize({ width, height: 700 });
    await expect(page.locator('.lateral').isVisible()).resolves.toBe(lateral);
    await expect(page.locator('.abas-baixo').isVisible()).resolves.toBe(!lateral);
  });

  it('puts the tab bar at the bottom of a narrow window', async () => {
    await page.setViewportSize({ width: 380, height: 600 });
    await page.goto(`${site.url}/#/perfil`);
    await page.locator('.abas-baixo').waitFor();
    const bar = (await box('.abas-baixo'))!;
    expect([bar.y, bar.height, bar.width]).toEqual([600 - 64, 64, 380]);
    await expect(page.locator('.abas-baixo .aba').allTextContents()).resolves.toEqual([
      'Início',
      'Histórico',
      'Perfil',
      'Admin',
    ]);
    await expect(page.locator('.abas-baixo .aba.ativo').textContent()).resolves.toBe('Perfil');
    await shot('perfil-380x600');
    await page.setViewportSize({ width: 1240, height: 820 });
  });

  it('signs out from the profile back to the sign-in screen', async () => {
    await page.getByRole('button', { name: 'Sair' }).click();
    await page.getByLabel('E-mail da compra').waitFor();
    await expect(page.evaluate(() => localStorage.getItem('orvane.sessao'))).resolves.toBeNull();
    expect(new URL(page.url()).hash).toBe('#/inicio');
  });

  it('shows the sign-out notice and the error line above the form, each with 12px below', async () => {
    await page.getByLabel('E-mail da compra').fill('maria.silva@example.com');
    await page.getByRole('button', { name: 'Receber código' }).click();
    await page.getByLabel('Código de 6 dígitos').fill('123456');
    await page.locator('.moldura').waitFor();

    registro = { ...registro, ativo: false, motivo: 'inativo' };
    await page.reload();
    const aviso = page.locator('.login-cartao > .alerta-aviso');
    await expect(aviso.textContent()).resolves.toBe(
      'Seu acesso foi desativado. Se acha que é um engano, fale com o suporte.',
    );
    await page.getByLabel('E-mail da compra').fill('maria@example');
    await page.getByRole('button', { name: 'Receber código' }).click();
    await expect(page.getByRole('alert').textContent()).resolves.toBe('Digite um e-mail válido.');
    expect(await style('.alerta-aviso', 'margin-bottom')).toBe('12px');
    expect(await style('.alerta-erro', 'margin-bottom')).toBe('12px');
    expect(await style('.alerta-aviso', 'color')).toBe('rgb(255, 217, 142)');
    await shot('aviso-1240x820');
  });
});
