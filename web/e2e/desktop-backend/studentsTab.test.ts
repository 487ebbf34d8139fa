// The students tab in the real window against the local back end: the demo
// administrator adds, unlinks, re-addresses, deletes and imports students; the
// added student then signs in in the same window, and is signed out at the next
// access check once unlinked.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { type Desktop, type ElementRef, startDesktop } from '../desktop/harness';
import { E2E_EXECUTABLE, repoRoot, requireBuild, startE2eBackend, type TestBackend } from './support';

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
const shots = path.join(repoRoot, 'web/test-results');

describe('the students tab in the desktop window', () => {
  let backend: TestBackend;
  let desktop: Desktop;

  beforeAll(async () => {
    requireBuild();
    fs.mkdirSync(shots, { recursive: true });
    backend = await startE2eBackend();
    desktop = await startDesktop({ executable: E2E_EXECUTABLE });
  });
  afterAll(async () => {
    await desktop?.stop();
    await backend?.stop();
  });

  /** The element matching `selector` whose whole text is `text`. */
  async function byText(selector: string, text: string): Promise<ElementRef> {
    const found = await desktop.waitFor<Record<string, string>>(
      `return [...document.querySelectorAll(${JSON.stringify(selector)})]
         .find((e) => e.textContent.trim() === ${JSON.stringify(text)}) ?? null`,
    );
    return { id: found[ELEMENT_KEY] };
  }

  const clickText = async (selector: string, text: string) => desktop.click(await byText(selector, text));

  /** Sets a field the way typing would, for texts too long to type key by key. */
  const paste = (selector: string, value: string) =>
    desktop.execute(
      `const el = document.querySelector(arguments[0]);
       const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype
         : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
       el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));`,
      selector,
      value,
    );

  const noticeText = (text: string) =>
    desktop.waitFor<string>(
      `const n = document.querySelector('.alerta[role="status"]');
       return n && n.textContent === ${JSON.stringify(text)} ? n.className : null`,
      15_000,
    );

  /** Waits until the row of `email` reads as `expected` wants (null: no such row), after the reload. */
  const rowText = (email: string, expected: (text: string | null) => boolean) =>
    desktop.waitFor<{ text: string | null }>(
      `const text = [...document.querySelectorAll('.tabela-linha')]
         .find((r) => r.querySelector('.cel-email').textContent === ${JSON.stringify(email)})?.innerText ?? null;
       return (${expected.toString()})(text) ? { text } : null`,
    );

  async function shot(name: string) {
    fs.writeFileSync(path.join(shots, name), await desktop.screenshot());
  }

  async function signIn(email: string) {
    await desktop.waitFor('return document.querySelector("#email")', 20_000);
    await paste('#email', '');
    await desktop.keys('#email', email);
    await desktop.click('button[type="submit"]');
    const code = await backend.lastCode(email);
    await desktop.waitFor('return document.querySelector("#codigo")');
    await desktop.keys('#codigo', code);
  }

  /** A fresh start without the stored session. */
  async function signOut() {
    await desktop.execute('localStorage.clear(); location.reload()');
    await desktop.waitFor('return document.querySelector("#email")', 20_000);
  }

  const email = `bruna.${Date.now().toString(36)}@example.com`;

  it('lets the administrator add, unlink, re-address and delete students', async () => {
    await signIn('admin@example.com');
    await desktop.waitFor('return document.querySelector("aside.lateral")', 20_000);
    await desktop.execute('location.hash = "#/admin/alunos"');
    await desktop.waitFor('return document.querySelectorAll(".tabela-linha").length === 7');
    await shot('desktop-alunos-1240x820.png');

    await clickText('button', 'Adicionar aluno');
    await desktop.keys('.modal input[type="text"]', 'Bruna Teles');
    await desktop.keys('.modal input[type="email"]', email);
    await clickText('.modal button', 'Adicionar e vincular');
    expect(await noticeText(`${email} vinculado. E-mail de boas-vindas enviado com o link de instalação.`)).toBe(
      'alerta alerta-ok',
    );
    expect((await backend.outbox()).find((m) => m.to === email)?.subject).toBe('Boas-vindas ao Orvane Dezi');

    // unlink with a reason
    const joao = await desktop.waitFor<Record<string, string>>(
      `return [...document.querySelectorAll('.tabela-linha')].find((r) => r.textContent.includes('joao.pereira@example.com'))
         ?.querySelector('.cel-acoes .btn') ?? null`,
    );
    await desktop.click({ id: joao[ELEMENT_KEY] });
    await byText('.modal h2', 'Desvincular acesso');
    await paste('.modal select', 'Troca de e-mail');
    await shot('desktop-alunos-desvincular-1240x820.png');
    await clickText('.modal button', 'Desvincular');
    await noticeText('joao.pereira@example.com desvinculado. O acesso foi cortado.');
    await rowText('joao.pereira@example.com', (t) => /Desvinculado\s+troca de e-mail/.test(t ?? ''));

    // change an address from the row menu
    await desktop.click('[aria-label="Mais ações para fernanda.reis@example.com"]');
    await clickText('[role="menuitem"]', 'Trocar e-mail');
    await desktop.keys('.modal input[type="email"]', 'fernanda.nova@example.com');
    await clickText('.modal button', 'Trocar e-mail');
    await noticeText('E-mail trocado para fernanda.nova@example.com. Histórico mantido.');
    await rowText('fernanda.nova@example.com', (t) => (t ?? '').includes('Fernanda Reis'));

    // delete, guarded by the typed word
    await desktop.click('[aria-label="Mais ações para paulo.mendes@example.com"]');
    await clickText('[role="menuitem"]', 'Excluir definitivamente');
    await desktop.keys('.modal input[type="text"]', 'excluir');
    expect(await desktop.execute('return document.querySelector(".modal .btn-perigo").disabled')).toBe(true);
    await paste('.modal input[type="text"]', 'EXCLUIR');
    await clickText('.modal button', 'Excluir definitivamente');
    await noticeText('Aluno excluído definitivamente.');
    await rowText('paulo.mendes@example.com', (t) => t === null);
  });

  it('imports 1,000 pasted lines and shows the counts of the back end', async () => {
    const tag = Date.now().toString(36);
    const lines = ['nome,email'];
    for (let i = 0; i < 900; i++) lines.push(`Aluno ${i},imp${i}-${tag}@example.com`);
    for (let i = 0; i < 50; i++) lines.push(`Repetido ${i};imp${i}-${tag}@example.com`);
    for (let i = 0; i < 30; i++) lines.push(`Ruim ${i}\truim${i}-${tag}@`);
    for (let i = 0; i < 19; i++) lines.push(`Sem e-mail ${i}`);
    lines.push('Marina Lopes,inativo@example.com');
    expect(lines.length).toBe(1001);

    await clickText('button', 'Importar lista');
    await paste('.modal textarea', lines.join('\n'));
    await byText('.modal .texto-suave', '981 e-mails encontrados');
    await shot('desktop-alunos-importar-1240x820.png');
    await clickText('.modal button', 'Vincular 981');
    await noticeText('Importação concluída: 900 novos, 1 reativados, 30 inválidos.');
    await desktop.waitFor('return document.querySelector(".resumo strong").textContent === "907"');

    await desktop.setWindowSize(380, 600);
    await desktop.waitFor('return innerWidth <= 400');
    await desktop.execute('document.querySelector(".tabela-linha").scrollIntoView()');
    await desktop.click('[aria-label^="Mais ações para"]');
    await shot('desktop-alunos-380x600.png');
    await desktop.setWindowSize(1240, 820);
    await desktop.waitFor('return innerWidth >= 1200');
  });

  it('lets the added student sign in, and signs them out at the next access check once unlinked', async () => {
    await signOut();
    await signIn(email);
    await desktop.waitFor('return document.querySelector("aside.lateral")', 20_000);
    expect(await desktop.execute('return document.querySelector(".lateral-usuario").innerText')).toContain('Bruna Teles');

    // the school cuts the student's access meanwhile
    const id = await studentId(email);
    await rpc('admin_definir_status', { p_aluno: id, p_ativo: false, p_motivo: 'reembolso' });

    await desktop.execute('window.dispatchEvent(new Event("focus"))');
    const notice = await desktop.waitFor<string>(
      'return document.querySelector("#email") && document.querySelector(".alerta")?.textContent',
      20_000,
    );
    expect(notice).toBe('Seu acesso foi desativado. Se acha que é um engano, fale com o suporte.');

    await desktop.keys('#email', email);
    await desktop.click('button[type="submit"]');
    expect(
      await desktop.waitFor<string>(
        'return document.querySelector(".alerta-erro")?.textContent',
        15_000,
      ),
    ).toBe('Este e-mail não tem acesso ativo.');
  });

  /** A procedure called with the service key, which the administration's procedures accept. */
  async function rpc(name: string, params: unknown): Promise<unknown> {
    const res = await fetch(`${backend.url}/rest/v1/rpc/${name}`, {
      method: 'POST',
      headers: { apikey: backend.serviceKey, authorization: `Bearer ${backend.serviceKey}`, 'content-type': 'application/json' },
      body: JSON.stringify(params),
    });
    if (!res.ok) throw new Error(`${name}: ${res.status} ${await res.text()}`);
    return res.status === 204 ? null : res.json();
  }

  async function studentId(address: string): Promise<string> {
    const page = (await rpc('admin_listar_alunos', {
      p_busca: address,
      p_status: 'todos',
      p_limite: 200,
      p_pagina: 0,
    })) as { alunos: { id: string }[] };
    return page.alunos[0].id;
  }
});
