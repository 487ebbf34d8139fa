import { describe, expect, it } from 'vitest';
import { functionErrorMessage, sessionErrorMessage, storageErrorMessage, uploadErrorMessage } from './errors';

const EXPIRED = 'Sua sessão expirou. Entre novamente.';
const UNREACHABLE = 'Não foi possível falar com o servidor. Verifique sua internet.';

describe('sessionErrorMessage', () => {
  it.each([
    ['JWT expired', EXPIRED],
    ['invalid jwt signature', EXPIRED],
    ['Refresh Token Not Found', EXPIRED],
    ['bad TOKEN here', EXPIRED],
    ['duplicate key value violates unique constraint', 'duplicate key value violates unique constraint'],
    ['', ''],
    // no answer at all, as the client words it in each engine: never shown as such
    ['TypeError: Failed to fetch', UNREACHABLE],
    ['TypeError: Load failed', UNREACHABLE],
    ['TypeError: NetworkError when attempting to fetch resource.', UNREACHABLE],
    ['TypeError: fetch failed', UNREACHABLE],
    ['AbortError: signal is aborted without reason', UNREACHABLE],
    ['TimeoutError: signal timed out', UNREACHABLE],
    ['FetchError: undefined', UNREACHABLE],
    // the back end's own words stay, even when they name an error
    ['invalid input syntax for type uuid: "nao-e-um-id"', 'invalid input syntax for type uuid: "nao-e-um-id"'],
    ['function raised TypeError: x', 'function raised TypeError: x'],
  ])('%j becomes %j', (message, text) => {
    expect(sessionErrorMessage(message)).toBe(text);
  });
});

// The shapes the client library gives for each kind of function failure.
const httpError = (body: string, status = 400) => ({
  name: 'FunctionsHttpError',
  context: new Response(body, { status, headers: { 'content-type': 'application/json' } }),
});

describe('functionErrorMessage', () => {
  it.each([
    ['an erro text', httpError('{"erro":"E-mail não encontrado."}'), 'E-mail não encontrado.'],
    ['an erro text on a 500', httpError('{"erro":"Falhou."}', 500), 'Falhou.'],
    ['an empty erro', httpError('{"erro":""}'), UNREACHABLE],
    ['no erro', httpError('{"message":"x"}'), UNREACHABLE],
    ['an erro that is not text', httpError('{"erro":42}'), UNREACHABLE],
    ['a body that is not JSON', httpError('<html>502</html>', 502), UNREACHABLE],
    ['a JSON null body', httpError('null'), UNREACHABLE],
    ['a relay error', { name: 'FunctionsRelayError', context: new Response('{"erro":"x"}') }, UNREACHABLE],
    ['no answer', { name: 'FunctionsFetchError', context: new TypeError('Failed to fetch') }, UNREACHABLE],
    ['something else', new Error('boom'), UNREACHABLE],
    ['nothing', undefined, UNREACHABLE],
  ])('%s', async (_label, error, text) => {
    expect(await functionErrorMessage(error)).toBe(text);
  });
});

describe('storageErrorMessage', () => {
  it.each([
    ['the service\'s refusal', { name: 'StorageApiError', message: 'new row violates row-level security policy' }, 'new row violates row-level security policy'],
    ['no answer', { name: 'StorageUnknownError', message: 'Load failed', originalError: new TypeError('Load failed') }, UNREACHABLE],
    ['a refusal without words', { name: 'StorageApiError', message: '' }, UNREACHABLE],
  ])('%s', (_label, error, text) => {
    expect(storageErrorMessage(error)).toBe(text);
  });
});

describe('uploadErrorMessage', () => {
  const TOO_LARGE =
    'O arquivo passou do tamanho máximo aceito pelo servidor (50 MB no plano gratuito do Supabase). Comprima o vídeo ou aumente o limite no plano Pro.';
  const WRONG_TYPE = 'Tipo de arquivo não aceito. Envie PDF, vídeo (MP4, WEBM, MOV) ou imagem (PNG, JPG).';
  const NOT_ADMIN = 'Apenas o administrador pode enviar materiais.';
  const TAKEN = 'Já existe um arquivo com esse nome. Tente de novo.';
  const msg = (m: string) => JSON.stringify({ statusCode: '400', error: 'x', message: m });

  it.each([
    [413, '', TOO_LARGE],
    [400, msg('The object exceeded the maximum allowed size'), TOO_LARGE],
    [0, msg('Payload Too Large'), TOO_LARGE],
    [415, msg('mime type text/plain is not supported'), WRONG_TYPE],
    [400, msg('Invalid Content Type'), WRONG_TYPE],
    [403, msg('The resource already exists'), NOT_ADMIN],
    [401, '', NOT_ADMIN],
    [400, msg('DUPLICATE key'), TAKEN],
    [409, msg('The resource already exists'), TAKEN],
    [400, msg('Bucket not found'), 'Bucket not found'],
    [500, 'Internal Server Error', 'Não foi possível enviar o arquivo.'],
    [0, '', 'Não foi possível enviar o arquivo.'],
    [400, '{"message": 7}', 'Não foi possível enviar o arquivo.'],
  ])('status %i with %j', (status, body, text) => {
    expect(uploadErrorMessage(status, body)).toBe(text);
  });
});
