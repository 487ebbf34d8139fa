// @vitest-environment jsdom
// Every operation of the page's `BackendApi` when no request gets an answer:
// the client's words for it ("TypeError: Load failed" and the like) never
// become the text a screen shows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBackendApi, type BackendApi } from './backend';
import { AppError } from './errors';

const UNREACHABLE = 'Não foi possível falar com o servidor. Verifique sua internet.';
const GUIDE_NOT_FOUND = 'Guia não encontrado.';
const ID = 'c0000000-0000-4000-8000-000000000001';
const FORM = { nome: 'Placa', descricao: '', icone: 'chip', grupo: null, etiqueta: '', atalho: '' };

// Each call and the text it fails with; `guia` keeps its own text for this case.
const OPERATIONS: [string, (api: BackendApi) => Promise<unknown>, string][] = [
  ['setores', (api) => api.setores(), UNREACHABLE],
  ['guiasDoSetor', (api) => api.guiasDoSetor(ID), UNREACHABLE],
  ['guia', (api) => api.guia(ID), GUIDE_NOT_FOUND],
  ['buscar', (api) => api.buscar('carga'), UNREACHABLE],
  ['marcarPasso', (api) => api.marcarPasso(ID, true), UNREACHABLE],
  ['historico', (api) => api.historico(), UNREACHABLE],
  ['imagemUrl', (api) => api.imagemUrl('passos/a.png'), UNREACHABLE],
  ['materiaisDoSetor', (api) => api.materiaisDoSetor(ID), UNREACHABLE],
  ['materialUrl', (api) => api.materialUrl(ID), UNREACHABLE],
  ['buscarMateriais', (api) => api.buscarMateriais('esquema'), UNREACHABLE],
  ['solicitarCodigo', (api) => api.solicitarCodigo('ana@example.com'), UNREACHABLE],
  ['adminListar', (api) => api.adminListar('', 'todos'), UNREACHABLE],
  ['adminDefinirStatus', (api) => api.adminDefinirStatus(ID, false), UNREACHABLE],
  ['adminImportar', (api) => api.adminImportar([{ nome: 'Ana', email: 'ana@example.com' }]), UNREACHABLE],
  ['adminExcluir', (api) => api.adminExcluir(ID), UNREACHABLE],
  ['adminEnviarBoasVindas', (api) => api.adminEnviarBoasVindas('ana@example.com'), UNREACHABLE],
  ['adminAtualizarMaterial', (api) => api.adminAtualizarMaterial(ID, { publicado: true }), UNREACHABLE],
  ['adminReordenarMateriais', (api) => api.adminReordenarMateriais([ID]), UNREACHABLE],
  ['adminRenomearSecao', (api) => api.adminRenomearSecao(ID, 'A', 'B'), UNREACHABLE],
  ['adminExcluirMaterial', (api) => api.adminExcluirMaterial({ id: ID }), UNREACHABLE],
  ['adminCriarModulo', (api) => api.adminCriarModulo(FORM), UNREACHABLE],
  ['adminAtualizarModulo', (api) => api.adminAtualizarModulo(ID, FORM), UNREACHABLE],
  ['adminSalvarGrupos', (api) => api.adminSalvarGrupos([{ titulo: 'Bloco', subtitulo: '' }]), UNREACHABLE],
  ['adminExcluirModulo', (api) => api.adminExcluirModulo(ID), UNREACHABLE],
  ['adminEnviarMaterial (link)', (api) => api.adminEnviarMaterial(linkRequest()).concluido, UNREACHABLE],
  ['versaoPublicada', (api) => api.versaoPublicada(), UNREACHABLE],
];

function linkRequest() {
  return { setorId: ID, titulo: 'Site', descricao: '', secao: '', publicado: true, linkUrl: 'https://example.com' };
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  // The client retries a read that got no answer after growing pauses.
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe.each([
  ['WebKit', 'Load failed'],
  ['Chromium', 'Failed to fetch'],
])('with no answer, in %s’s words', (_engine, words) => {
  it.each(OPERATIONS)('%s fails with its Portuguese text', async (_name, call, text) => {
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => {
        throw new TypeError(words);
      }),
    );
    const api = createBackendApi('https://backend.test', 'chave-publica');
    const outcome = call(api).then(
      () => 'answered',
      (failure: unknown) => failure,
    );
    await vi.advanceTimersByTimeAsync(30_000);
    const failure = await outcome;
    expect(failure).toBeInstanceOf(AppError);
    expect((failure as AppError).message).toBe(text);
  });
});
