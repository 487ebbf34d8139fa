// The students tab in the real window against the local back end: the demo
// administrator adds, unlinks, re-addresses, deletes and imports students; the
// added student then signs in in the same window, and is signed out at the next
// access check once unlinked.
import { describe, expect, it } from 'vitest';
import type { Desktop } from '../desktop/harness';
import { service, serviceRows } from '../support/adminMaterials';
import { thousandLines } from '../support/students';
import { signIn, type TestBackend, windowOnBackend } from './support';
import { byText, clickText as click, found, paste as fill, shot as keep } from './windowActions';

describe('the students tab in the desktop window', () => {
  let backend: TestBackend;
  let desktop: Desktop;
  windowOnBackend({}, (started) => ({ backend, desktop } = started));

  const clickText = (selector: string, text: string) => click(desktop, selector, text);
  const paste = (selector: string, value: string) => fill(desktop, selector, value);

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

  const shot = (name: string) => keep(desktop, name);

  /** A fresh start without the stored session. */
  async function signOut() {
    await desktop.execute('localStorage.clear(); location.reload()');
    await desktop.waitFor('return document.querySelector("#email")');
  }

  const email = `bruna.${Date.now().toString(36)}@example.com`;

  it('lets the administrator add, unlink, re-address and delete students', async () => {
    await signIn(desktop, backend, 'admin@example.com');
    await desktop.execute('location.hash = "#/admin/alunos"');
    await desktop.waitFor('return document.querySelectorAll(".tabela-linha").length === 7');
    await shot('alunos-1240x820');

    await clickText('button', 'Adicionar aluno');
    await desktop.keys('.modal input[type="text"]', 'Bruna Teles');
    await desktop.keys('.modal input[type="email"]', email);
    await clickText('.modal button', 'Adicionar e vincular');
    expect(await noticeText(`${email} vinculado. E-mail de boas-vindas enviado com o link de instalação.`)).toBe(
      'alerta alerta-ok',
    );
    expect((await backend.outbox()).find((m) => m.to === email)?.subject).toBe('Boas-vindas ao Orvane Dezi');
    // the dialog has gone and the list shows the new student before a row is clicked
    await desktop.waitFor('return !document.querySelector(".modal") && document.querySelectorAll(".tabela-linha").length === 8');

    // unlink with a reason
    const joao = await found(
      desktop,
      `return [...document.querySelectorAll('.tabela-linha')].find((r) => r.textContent.includes('joao.pereira@example.com'))
         ?.querySelector('.cel-acoes .btn') ?? null`,
    );
    await desktop.click(joao);
    await byText(desktop, '.modal h2', 'Desvincular acesso');
    await paste('.modal select', 'Troca de e-mail');
    await shot('alunos-desvincular-1240x820');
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
    const lines = thousandLines(Date.now().toString(36));

    await clickText('button', 'Importar lista');
    await paste('.modal textarea', lines.join('\n'));
    await byText(desktop, '.modal .texto-suave', '982 e-mails encontrados');
    await shot('alunos-importar-1240x820');
    await clickText('.modal button', 'Vincular 982');
    await noticeText('Importação concluída: 900 novos, 1 reativados, 30 inválidos.');
    await desktop.waitFor('return document.querySelector(".resumo strong").textContent === "907"');

    await desktop.setWindowSize(380, 600);
    await desktop.waitFor('return innerWidth <= 400');
    await desktop.execute('document.querySelector(".tabela-linha").scrollIntoView()');
    await desktop.click('[aria-label^="Mais ações para"]');
    await shot('alunos-380x600');
    await desktop.setWindowSize(1240, 820);
    await desktop.waitFor('return innerWidth >= 1200');
  });

  it('lets the added student sign in, and signs them out at the next access check once unlinked', async () => {
    await signOut();
    await signIn(desktop, backend, email);
    expect(await desktop.execute('return document.querySelector(".lateral-usuario").innerText')).toContain('Bruna Teles');

    // the school cuts the student's access meanwhile
    const [{ id }] = await serviceRows<{ id: string }>(backend, `alunos?select=id&email=eq.${encodeURIComponent(email)}`);
    const cut = await service(backend, '/rest/v1/rpc/admin_definir_status', {
      method: 'POST',
      body: JSON.stringify({ p_aluno: id, p_ativo: false, p_motivo: 'reembolso' }),
    });
    expect(cut.ok).toBe(true);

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
});
