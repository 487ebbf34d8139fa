// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppError } from '../api/errors';
import type { PublishedVersion, PublishRequest } from '../api/publishing';

const versaoPublicada = vi.fn<() => Promise<PublishedVersion | null>>();
const adminPublicarAtualizacao = vi.fn<(p: PublishRequest, progress?: (f: number) => void) => Promise<void>>();
vi.mock('../api/instance', () => ({ api: { versaoPublicada, adminPublicarAtualizacao } }));
// The check itself is tested against the minisign tool; here it only says yes or no.
const releaseSignatureProblem = vi.fn<(key: string, signature: string, installer: Blob) => Promise<string | null>>();
vi.mock('../api/releaseSignature', () => ({ releaseSignatureProblem }));

const { UpdatesTab, MISMATCH_TEXT, PUBLISH_FAILED_TEXT, SIGNATURE_REFUSED_TEXT } = await import('./UpdatesTab');
const { installerDownloadUrl } = await import('../api/installerLink');

// jsdom's files have no text(); the web view's and the browsers' do.
Blob.prototype.text ??= function (this: Blob) {
  return new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error);
    reader.readAsText(this);
  });
};

const SIG_TEXT = 'dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZQ==';

const file = (name: string, body = 'MZ....') => new File([body], name);
const installer = (version = '0.3.7') => file(`Orvane-Duvo_${version}_x64-setup.exe`);
const signature = (version = '0.3.7', text = `\n ${SIG_TEXT} \n`) =>
  file(`Orvane-Duvo_${version}_x64-setup.exe.sig`, text);

// Lets file reads (a few queued tasks each) and the renders they cause finish.
async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0));
  });
}

async function mount(published: PublishedVersion | null = { versao: '0.3.6', notas: '', data: '' }) {
  versaoPublicada.mockResolvedValue(published);
  render(<UpdatesTab />);
  await settle();
}

async function drop(...files: File[]) {
  fireEvent.drop(document.querySelector('.atualizacoes-admin')!, { dataTransfer: { files } });
  await settle();
}

async function choose(...files: File[]) {
  const input = document.querySelector<HTMLInputElement>('input[type="file"]')!;
  Object.defineProperty(input, 'files', { value: files, configurable: true });
  fireEvent.change(input);
  await settle();
}

const versionInput = () => screen.getByPlaceholderText('Ex.: 0.3.1') as HTMLInputElement;
const publishButton = () => document.querySelector<HTMLButtonElement>('.form-botoes .btn-pri')!;
const rows = () => [...document.querySelectorAll('.arquivo-escolhido strong')].map((e) => e.textContent);
const versionMessage = () => document.querySelector('.form .texto-suave')?.textContent ?? null;
const mismatch = () => [...document.querySelectorAll('.alerta-erro')].some((e) => e.textContent === MISMATCH_TEXT);
const publishedColumn = () => document.querySelectorAll('.versoes > div')[1] as HTMLElement;

function type(text: string) {
  fireEvent.change(versionInput(), { target: { value: text } });
}

beforeEach(() => {
  versaoPublicada.mockReset();
  adminPublicarAtualizacao.mockReset();
  releaseSignatureProblem.mockReset();
  releaseSignatureProblem.mockResolvedValue(null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('UpdatesTab: the files of a release', () => {
  it.each([
    ['installer first', () => [installer(), signature()]],
    ['signature first', () => [signature(), installer()]],
  ])('pairs a dropped installer and signature, %s', async (_order, files) => {
    await mount();
    await drop(...files());
    expect(rows()).toEqual(['Orvane-Duvo_0.3.7_x64-setup.exe', 'Orvane-Duvo_0.3.7_x64-setup.exe.sig']);
    expect(versionInput().value).toBe('0.3.7');
    expect(publishButton().textContent).toBe('Publicar versão 0.3.7');
    expect(publishButton().disabled).toBe(false);
    expect(mismatch()).toBe(false);
  });

  it('takes files from the picker one choice at a time, ignoring other kinds', async () => {
    await mount();
    expect(rows()).toEqual(['Instalador (.exe) — falta', 'Assinatura (.sig) — falta']);
    await choose(file('notas.txt'), file('Setup.EXE'));
    expect(rows()).toEqual(['Setup.EXE', 'Assinatura (.sig) — falta']);
    expect(document.querySelector('.arquivo-escolhido small')?.textContent).toBe('1 KB');
    expect(publishButton().disabled).toBe(true);
    await choose(file('Setup.EXE.SIG', SIG_TEXT));
    expect(rows()).toEqual(['Setup.EXE', 'Setup.EXE.SIG']);
    expect(document.querySelector<HTMLInputElement>('input[type="file"]')!.value).toBe('');
  });

  it('keeps a typed version when the installer name carries none, and replaces it when it does', async () => {
    await mount();
    type('0.4.0');
    await drop(file('instalador.exe'));
    expect(versionInput().value).toBe('0.4.0');
    await drop(installer('0.5.1'));
    expect(versionInput().value).toBe('0.5.1');
  });
});

describe('UpdatesTab: the checks before publishing', () => {
  // [published, installer name, signature name, version typed after the drop, mismatch, message, enabled]
  const cases: [string | null, string, string, string | null, boolean, string | null, boolean][] = [
    ['0.3.6', 'Orvane-Duvo_0.3.7_x64-setup.exe', 'Orvane-Duvo_0.3.7_x64-setup.exe.sig', null, false, null, true],
    ['0.3.6', 'Orvane-Duvo_0.3.7_x64-setup.exe', 'Orvane-Duvo_0.3.8_x64-setup.exe.sig', null, true, null, false],
    ['0.3.6', 'Orvane-Duvo_0.3.7_x64-setup.exe', 'orvane-duvo_0.3.7_x64-setup.exe.sig', null, true, null, false],
    ['0.3.6', 'Orvane-Duvo_0.3.7_x64-setup.exe', 'Orvane-Duvo_0.3.7_x64-setup.exe.sig', '0.3.6', false, '0.3.6', false],
    ['0.3.6', 'Orvane-Duvo_0.3.5_x64-setup.exe', 'Orvane-Duvo_0.3.5_x64-setup.exe.sig', null, false, '0.3.6', false],
    ['0.3.6', 'Orvane-Duvo_0.3.7_x64-setup.exe', 'Orvane-Duvo_0.3.7_x64-setup.exe.sig', '1.0.0', false, null, true],
    ['0.3.6', 'Orvane-Duvo_0.3.7_x64-setup.exe', 'Orvane-Duvo_0.3.7_x64-setup.exe.sig', '0.4.0', false, null, true],
    ['0.3.9', 'Orvane-Duvo_0.3.10_x64-setup.exe', 'Orvane-Duvo_0.3.10_x64-setup.exe.sig', null, false, null, true],
    ['0.3.6', 'Orvane-Duvo_0.3.7_x64-setup.exe', 'Orvane-Duvo_0.3.7_x64-setup.exe.sig', '0.4', false, '0.3.6', false],
    ['0.3.6', 'Orvane-Duvo_0.3.7_x64-setup.exe', 'Orvane-Duvo_0.3.7_x64-setup.exe.sig', '', false, null, false],
    [null, 'setup.exe', 'setup.exe.sig', '1.2', false, '', false],
    [null, 'setup.exe', 'setup.exe.sig', '0.0.1', false, null, true],
  ];
  it.each(cases)(
    'published %j, installer %j, signature %j, version %j',
    async (published, exe, sig, typed, expectMismatch, messageWith, enabled) => {
      await mount(published === null ? null : { versao: published, notas: '', data: '' });
      await drop(file(exe), file(sig, SIG_TEXT));
      if (typed !== null) type(typed);
      expect(mismatch()).toBe(expectMismatch);
      expect(versionMessage()).toBe(
        messageWith === null ? null : `A versão precisa ser maior que a publicada (${messageWith}).`,
      );
      expect(publishButton().disabled).toBe(!enabled);
    },
  );

  it('trims the version as it is typed', async () => {
    await mount();
    type('  0.4.0 ');
    expect(versionInput().value).toBe('0.4.0');
    expect(versionMessage()).toBeNull();
  });

  it('checks only the form while the published version cannot be read', async () => {
    versaoPublicada.mockRejectedValue(new AppError('Não foi possível consultar a versão publicada.'));
    render(<UpdatesTab />);
    await settle();
    expect(publishedColumn().textContent).toContain('Não foi possível consultar a versão publicada.');
    expect(publishedColumn().querySelector('button')).toBeNull();
    await drop(installer('0.0.1'), signature('0.0.1'));
    expect(publishButton().disabled).toBe(false);
  });
});

describe('UpdatesTab: publishing', () => {
  it('publishes, reports progress, clears the form and shows the new version', async () => {
    await mount();
    await drop(installer('0.4.0'), signature('0.4.0'));
    fireEvent.change(screen.getByPlaceholderText('Ex.: Novos esquemas Samsung e correções.'), {
      target: { value: 'Esquemas novos\n' },
    });
    let finish!: () => void;
    adminPublicarAtualizacao.mockImplementation((_p, progress) => {
      progress?.(0.25);
      return new Promise<void>((r) => (finish = r));
    });
    fireEvent.click(publishButton());
    await settle();
    expect(publishButton().textContent).toBe('Publicando…');
    expect(publishButton().disabled).toBe(true);
    expect(document.querySelector('.progresso-envio span')?.textContent).toBe('Enviando os arquivos… 25%');
    const [request] = adminPublicarAtualizacao.mock.calls[0];
    expect(request).toMatchObject({ assinatura: SIG_TEXT, versao: '0.4.0', notas: 'Esquemas novos\n' });
    expect(releaseSignatureProblem).toHaveBeenCalledWith(expect.any(String), SIG_TEXT, request.instalador);
    expect(request.instalador.name).toBe('Orvane-Duvo_0.4.0_x64-setup.exe');

    versaoPublicada.mockResolvedValue({ versao: '0.4.0', notas: 'Esquemas novos', data: new Date().toISOString() });
    await act(async () => finish());
    await settle();
    expect(document.querySelector('.alerta.alerta-ok[role="status"]')?.textContent).toBe(
      'Versão 0.4.0 publicada. Os apps instalados vão oferecer a atualização ao abrir (em até 1 minuto).',
    );
    expect(rows()).toEqual(['Instalador (.exe) — falta', 'Assinatura (.sig) — falta']);
    expect(versionInput().value).toBe('');
    expect(publishButton().textContent).toBe('Publicar versão ');
    expect(versaoPublicada).toHaveBeenCalledTimes(2);
    expect(publishedColumn().querySelector('strong')?.textContent).toBe('0.4.0');
    expect(publishedColumn().querySelector('small')?.textContent).toMatch(/^Hoje, /);
  });

  it.each([
    [new AppError('Falta o arquivo de assinatura (.sig).'), 'Falta o arquivo de assinatura (.sig).'],
    [new TypeError('Failed to fetch'), PUBLISH_FAILED_TEXT],
  ])('keeps the form for another try when publishing fails (%s)', async (failure, text) => {
    await mount();
    await drop(installer(), signature('0.3.7', '   '));
    adminPublicarAtualizacao.mockRejectedValue(failure);
    fireEvent.click(publishButton());
    await settle();
    const notice = document.querySelector('.alerta.alerta-erro[role="status"]');
    expect(notice?.textContent).toBe(text);
    expect(rows()).toEqual(['Orvane-Duvo_0.3.7_x64-setup.exe', 'Orvane-Duvo_0.3.7_x64-setup.exe.sig']);
    expect(adminPublicarAtualizacao.mock.calls[0][0].assinatura).toBe('');
    expect(publishButton().disabled).toBe(false);
  });

  it('checks the signature first and sends nothing when it does not hold', async () => {
    await mount();
    await drop(installer(), signature());
    let answer!: (problem: string | null) => void;
    releaseSignatureProblem.mockReturnValue(new Promise((r) => (answer = r)));
    fireEvent.click(publishButton());
    await settle();
    expect(publishButton().textContent).toBe('Publicando…');
    expect(document.querySelector('.progresso-envio')).toBeNull();
    await act(async () => answer('the signature was made with another key'));
    await settle();
    expect(document.querySelector('.alerta.alerta-erro[role="status"]')?.textContent).toBe(SIGNATURE_REFUSED_TEXT);
    expect(adminPublicarAtualizacao).not.toHaveBeenCalled();
    expect(rows()).toEqual(['Orvane-Duvo_0.3.7_x64-setup.exe', 'Orvane-Duvo_0.3.7_x64-setup.exe.sig']);
    expect(publishButton().disabled).toBe(false);
  });
});

describe('UpdatesTab: versions and the download link', () => {
  it('shows a spinner, then the published version or "nenhuma ainda"', async () => {
    let answer!: (v: PublishedVersion | null) => void;
    versaoPublicada.mockReturnValue(new Promise((r) => (answer = r)));
    render(<UpdatesTab />);
    expect(publishedColumn().querySelector('.spinner')).not.toBeNull();
    expect(document.querySelector('.versoes strong')?.textContent).toBe('0.3.6');
    await act(async () => answer(null));
    expect(publishedColumn().querySelector('strong')?.textContent).toBe('nenhuma ainda');
    expect(publishedColumn().querySelector('small')).toBeNull();
  });

  it('copies the link and shows "Copiado" for 2,500 ms, also when the clipboard refuses', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockRejectedValue(new Error('negado'));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    versaoPublicada.mockResolvedValue(null);
    render(<UpdatesTab />);
    const input = screen.getByLabelText('Link de download') as HTMLInputElement;
    expect(input.value).toBe(installerDownloadUrl());
    expect(input.value).toMatch(/\/storage\/v1\/object\/public\/atualizacoes\/Orvane-Dezi-instalador\.exe\?download=Orvane-Dezi-instalador\.exe$/);
    const button = () => document.querySelector('.link-download button')!;
    fireEvent.click(button());
    expect(writeText).toHaveBeenCalledWith(installerDownloadUrl());
    expect(button().textContent).toBe('Copiado');
    await act(async () => vi.advanceTimersByTime(2499));
    expect(button().textContent).toBe('Copiado');
    await act(async () => vi.advanceTimersByTime(1));
    expect(button().textContent).toBe('Copiar link');
  });
});
