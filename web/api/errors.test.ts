import { describe, expect, it } from 'vitest';
import {
  functionErrorMessage,
  sessionErrorMessage,
  storageErrorMessage,
  tableErrorMessage,
  uploadErrorMessage,
} from './errors';

const EXPIRED = 'Sua sessão expirou. Entre novamente.';
const UNREACHABLE = 'Não foi possível falar com o servidor. Verifique sua internet.';
const UNAVAILABLE = 'O servidor não respondeu. Tente de novo em instantes.';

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

// The back end's own errors are JSON with a code; the client makes any other
// body a bare message.
describe('tableErrorMessage', () => {
  const own = (message: string, code = 'P0001') => ({ code, details: null, hint: null, message });
  const GATEWAY_PAGE = '<html><body><h1>502 Bad Gateway</h1></body></html>';
  it.each<[string, { message?: string; code?: unknown } | null, number, string]>([
    ['a refusal of the back end', own('Apenas administradores podem fazer isso.', '42501'), 403, 'Apenas administradores podem fazer isso.'],
    ['a database error of a 4xx', own('invalid input syntax for type uuid: "x"', '22P02'), 400, 'invalid input syntax for type uuid: "x"'],
    ['an expired token', own('JWT expired', 'PGRST303'), 401, EXPIRED],
    ['a gateway page', { message: GATEWAY_PAGE }, 502, UNAVAILABLE],
    ['a proxy text on a 503', { message: 'upstream connect error or disconnect/reset before headers' }, 503, UNAVAILABLE],
    ['the back end unable to reach its database', own('Database client error. Retrying the connection.', 'PGRST001'), 503, UNAVAILABLE],
    ['a JSON message of a 500', { message: 'invalid input syntax for type uuid: "x"' }, 500, UNAVAILABLE],
    ['an own error with a 500', own('Internal database error', 'PGRST000'), 500, UNAVAILABLE],
    ['a page that is no error of the back end, on a 4xx', { message: '<html>404</html>' }, 404, UNAVAILABLE],
    ['no answer', { code: '', message: 'TypeError: Failed to fetch' }, 0, UNREACHABLE],
    ['nothing at all', null, 0, UNREACHABLE],
  ])('%s', (_label, error, status, text) => {
    expect(tableErrorMessage(error, status)).toBe(text);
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
    ['an empty erro', httpError('{"erro":""}'), UNAVAILABLE],
    ['no erro', httpError('{"message":"x"}'), UNAVAILABLE],
    ['an erro that is not text', httpError('{"erro":42}'), UNAVAILABLE],
    ['a body that is not JSON', httpError('<html>502</html>', 502), UNAVAILABLE],
    ['a JSON null body', httpError('null'), UNAVAILABLE],
    ['a relay error', { name: 'FunctionsRelayError', context: new Response('{"erro":"x"}') }, UNAVAILABLE],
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
    ['a gateway\'s 502', { name: 'StorageApiError', message: 'Bad Gateway', status: 502 }, UNAVAILABLE],
    ['a 503 of the service', { name: 'StorageApiError', message: 'The database is not available', status: 503 }, UNAVAILABLE],
    ['a 400 of the service', { name: 'StorageApiError', message: 'Invalid key', status: 400 }, 'Invalid key'],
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
    [500, 'Internal Server Error', UNAVAILABLE],
    [503, msg('The database is not available'), UNAVAILABLE],
    [502, '<html><body><h1>502 Bad Gateway</h1></body></html>', UNAVAILABLE],
    [400, '<html>400</html>', 'Não foi possível enviar o arquivo.'],
    [0, '', 'Não foi possível enviar o arquivo.'],
    [400, '{"message": 7}', 'Não foi possível enviar o arquivo.'],
  ])('status %i with %j', (status, body, text) => {
    expect(uploadErrorMessage(status, body)).toBe(text);
  });
});
