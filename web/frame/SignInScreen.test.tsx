// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AccessRecord } from '../api/backend';
import { AppError } from '../api/errors';

const api = vi.hoisted(() => ({
  solicitarCodigo: vi.fn<(email: string) => Promise<void>>(),
  confirmarCodigo: vi.fn<(email: string, codigo: string) => Promise<AccessRecord>>(),
}));
vi.mock('../api/instance', () => ({ api }));

const { SignInScreen } = await import('./SignInScreen');

const RECORD: AccessRecord = { ativo: true, admin: false, nome: 'Ana', email: 'ana@example.com', motivo: null };

beforeEach(() => {
  vi.useFakeTimers();
  api.solicitarCodigo.mockReset().mockResolvedValue(undefined);
  api.confirmarCodigo.mockReset().mockResolvedValue(RECORD);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const emailField = () => screen.getByLabelText('E-mail da compra') as HTMLInputElement;
const codeField = () => screen.getByLabelText('Código de 6 dígitos') as HTMLInputElement;
const boxes = () => [...document.querySelectorAll('.codigo-caixa')].map((b) => b.textContent);
const resend = () => screen.getByRole('button', { name: /^Reenviar/ }) as HTMLButtonElement;

async function flush() {
  await act(async () => {});
}

async function requestCode(typed = 'ana@example.com') {
  fireEvent.change(emailField(), { target: { value: typed } });
  fireEvent.click(screen.getByRole('button', { name: 'Receber código' }));
  await flush();
}

function typeCode(value: string) {
  fireEvent.change(codeField(), { target: { value } });
}

describe('SignInScreen', () => {
  it('sends the address trimmed and lower-cased and shows it in the code step', async () => {
    render(<SignInScreen aoEntrar={vi.fn()} />);
    await requestCode('  Ana.Souza@Example.COM ');
    expect(api.solicitarCodigo).toHaveBeenCalledWith('ana.souza@example.com');
    expect(screen.getByText('ana.souza@example.com').tagName).toBe('STRONG');
    expect(document.activeElement).toBe(codeField());
  });

  it.each(['ana@example', 'ana souza@example.com', 'ana@@example.com', 'a@b@c.com', 'ana@example.', ''])(
    'refuses %j without a request',
    async (typed) => {
      render(<SignInScreen aoEntrar={vi.fn()} />);
      await requestCode(typed);
      expect(screen.getByRole('alert').textContent).toBe('Digite um e-mail válido.');
      expect(api.solicitarCodigo).not.toHaveBeenCalled();
    },
  );

  it.each([
    [new AppError('Muitas tentativas. Espere um pouco.'), 'Muitas tentativas. Espere um pouco.'],
    [new TypeError('Failed to fetch'), 'Não foi possível enviar o código.'],
  ])('keeps the e-mail step when the request fails (%s)', async (failure, text) => {
    api.solicitarCodigo.mockRejectedValue(failure);
    render(<SignInScreen aoEntrar={vi.fn()} />);
    await requestCode();
    expect(screen.getByRole('alert').textContent).toBe(text);
    expect(emailField().disabled).toBe(false);
    expect(screen.getByRole('button', { name: 'Receber código' })).toBeTruthy();
  });

  it('shows "Enviando…" and disables the form while the request runs', async () => {
    let finish!: () => void;
    api.solicitarCodigo.mockReturnValue(new Promise<void>((res) => (finish = res)));
    render(<SignInScreen aoEntrar={vi.fn()} />);
    fireEvent.change(emailField(), { target: { value: 'ana@example.com' } });
    fireEvent.click(screen.getByRole('button', { name: 'Receber código' }));
    const button = screen.getByRole('button', { name: 'Enviando…' }) as HTMLButtonElement;
    expect([button.disabled, emailField().disabled]).toEqual([true, true]);
    await act(async () => finish());
    expect(codeField()).toBeTruthy();
  });

  it.each([
    ['a letter and blanks', '1 a2', ['1', '2', '', '', '', ''], false],
    ['six pasted digits', '123456', ['1', '2', '3', '4', '5', '6'], true],
    ['eight pasted digits', '12345678', ['1', '2', '3', '4', '5', '6'], true],
    ['digits among signs', '12-34-56', ['1', '2', '3', '4', '5', '6'], true],
  ])('code field with %s', async (_label, value, shown, signsIn) => {
    const aoEntrar = vi.fn();
    render(<SignInScreen aoEntrar={aoEntrar} />);
    await requestCode();
    typeCode(value);
    expect(boxes()).toEqual(shown);
    await flush();
    if (signsIn) {
      expect(api.confirmarCodigo).toHaveBeenCalledWith('ana@example.com', '123456');
      expect(aoEntrar).toHaveBeenCalledWith(RECORD);
    } else {
      expect(api.confirmarCodigo).not.toHaveBeenCalled();
    }
  });

  it('marks the next box to fill and none when all are full', async () => {
    api.confirmarCodigo.mockReturnValue(new Promise(() => {}));
    render(<SignInScreen aoEntrar={vi.fn()} />);
    await requestCode();
    const marks = () =>
      [...document.querySelectorAll('.codigo-caixa')].map(
        (b) => (b.classList.contains('cheia') ? 'c' : '') + (b.classList.contains('atual') ? 'a' : '') || '-',
      );
    expect(marks()).toEqual(['a', '-', '-', '-', '-', '-']);
    typeCode('12');
    expect(marks()).toEqual(['c', 'c', 'a', '-', '-', '-']);
    typeCode('123456');
    expect(marks()).toEqual(['c', 'c', 'c', 'c', 'c', 'c']);
    expect(screen.getByRole('button', { name: 'Conferindo…' })).toBeTruthy();
  });

  it('shows a wrong code\'s message, empties the boxes and keeps the focus in the field', async () => {
    api.confirmarCodigo.mockRejectedValueOnce(new AppError('Código inválido ou expirado. Peça um novo código.'));
    const aoEntrar = vi.fn();
    render(<SignInScreen aoEntrar={aoEntrar} />);
    await requestCode();
    typeCode('999999');
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Código inválido ou expirado. Peça um novo código.');
    expect(boxes()).toEqual(['', '', '', '', '', '']);
    expect(document.activeElement).toBe(codeField());
    expect(aoEntrar).not.toHaveBeenCalled();

    // Typing does not clear the error line; the next confirmation does.
    typeCode('1');
    expect(screen.getByRole('alert')).toBeTruthy();
    typeCode('123456');
    await flush();
    expect(aoEntrar).toHaveBeenCalledOnce();
  });

  it('uses its own text for a confirmation failure that is not an AppError', async () => {
    api.confirmarCodigo.mockRejectedValueOnce(new TypeError('x'));
    render(<SignInScreen aoEntrar={vi.fn()} />);
    await requestCode();
    typeCode('123456');
    await flush();
    expect(screen.getByRole('alert').textContent).toBe('Não foi possível confirmar o código.');
  });

  it('counts down 60 seconds before a code may be sent again', async () => {
    render(<SignInScreen aoEntrar={vi.fn()} />);
    await requestCode();
    expect([resend().textContent, resend().disabled]).toEqual(['Reenviar em 60s', true]);
    act(() => vi.advanceTimersByTime(1000));
    expect(resend().textContent).toBe('Reenviar em 59s');
    // Each tick arms the next one, so time moves a second at a time.
    for (let i = 0; i < 58; i++) act(() => vi.advanceTimersByTime(1000));
    expect([resend().textContent, resend().disabled]).toEqual(['Reenviar em 1s', true]);
    act(() => vi.advanceTimersByTime(1000));
    expect([resend().textContent, resend().disabled]).toEqual(['Reenviar código', false]);

    typeCode('12');
    fireEvent.click(resend());
    await flush();
    expect(api.solicitarCodigo).toHaveBeenCalledTimes(2);
    expect(boxes()[0]).toBe('');
    expect(resend().textContent).toBe('Reenviar em 60s');
  });

  it('goes back with "Trocar e-mail" keeping the address, and sends again at once', async () => {
    api.solicitarCodigo.mockRejectedValueOnce(new AppError('x')).mockResolvedValue(undefined);
    render(<SignInScreen aoEntrar={vi.fn()} />);
    await requestCode();
    await requestCode();
    fireEvent.click(screen.getByRole('button', { name: 'Trocar e-mail' }));
    expect(emailField().value).toBe('ana@example.com');
    fireEvent.click(screen.getByRole('button', { name: 'Receber código' }));
    await flush();
    expect(api.solicitarCodigo).toHaveBeenCalledTimes(3);
    expect(screen.getByText('ana@example.com')).toBeTruthy();
  });

  it('puts the focus back in the code field on a click on the row of boxes', async () => {
    render(<SignInScreen aoEntrar={vi.fn()} />);
    await requestCode();
    codeField().blur();
    expect(document.activeElement).not.toBe(codeField());
    fireEvent.click(document.querySelectorAll('.codigo-caixa')[4]);
    expect(document.activeElement).toBe(codeField());
  });

  it('keeps the notice above the form in both steps', async () => {
    render(<SignInScreen aoEntrar={vi.fn()} aviso="Sua sessão expirou. Entre novamente." />);
    const notice = () => document.querySelector('.login-cartao > .alerta.alerta-aviso')?.textContent;
    expect(notice()).toBe('Sua sessão expirou. Entre novamente.');
    await requestCode();
    expect(notice()).toBe('Sua sessão expirou. Entre novamente.');
  });
});
