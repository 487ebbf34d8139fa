// The front end's only error type: its message is final Portuguese text that a
// screen shows unchanged.
export class AppError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'AppError';
  }
}

export const SESSION_EXPIRED_TEXT = 'Sua sessão expirou. Entre novamente.';
export const SERVER_UNREACHABLE_TEXT = 'Não foi possível falar com o servidor. Verifique sua internet.';

// A request that got no answer (refused, cut, timed out) is reported by the
// client in the fetch layer's own words, prefixed with the error's name:
// "TypeError: Failed to fetch", "TypeError: Load failed", "AbortError: …".
// Those words are no message of the back end and never reach the screen.
const NO_ANSWER = /^(TypeError|AbortError|TimeoutError|FetchError): /;

/**
 * A table or procedure error's words, as the screen should read them: no
 * answer, an expired or invalid session, or the back end's own text.
 */
export function sessionErrorMessage(message: string): string {
  if (NO_ANSWER.test(message)) return SERVER_UNREACHABLE_TEXT;
  return /jwt|token/i.test(message) ? SESSION_EXPIRED_TEXT : message;
}

/**
 * The server answered but could not serve the request: a 5xx, or an answer
 * that is no error of the back end itself (a gateway's page, a proxy's text).
 */
export const SERVER_UNAVAILABLE_TEXT = 'O servidor não respondeu. Tente de novo em instantes.';

/** A 5xx: a server in trouble answered, whatever its body says. */
export function isServerTrouble(status: unknown): boolean {
  return typeof status === 'number' && status >= 500;
}

/** A table or procedure error as the client reports it. */
export interface BackendError {
  message?: string;
  code?: unknown;
}

/**
 * A table or procedure failure, from the client's error and the answer's
 * status (0 when none came), as the screen should read it. The back end's own
 * errors are JSON with a `code`; the client turns any other body into a bare
 * `message`, which may be a whole HTML page.
 */
export function tableErrorMessage(error: BackendError | null, status: number): string {
  if (status === 0) return SERVER_UNREACHABLE_TEXT;
  if (isServerTrouble(status)) return SERVER_UNAVAILABLE_TEXT;
  const message = error?.message ?? '';
  const read = sessionErrorMessage(message);
  // Words the screen replaces (no answer, a refused session) read so in any
  // body; other words are shown only when they are the back end's own.
  return read !== message || typeof error?.code === 'string' ? read : SERVER_UNAVAILABLE_TEXT;
}

/** Fails with a table or procedure error, as the screen should read it. */
export function failWith(error: BackendError | null, status: number): never {
  throw new AppError(tableErrorMessage(error, status));
}

/**
 * A failure of a write that found nothing to change: its item was deleted or
 * changed by someone else meanwhile, so the screen's list is out of date.
 */
export class StaleDataError extends AppError {
  constructor(message: string) {
    super(message);
    this.name = 'StaleDataError';
  }
}

/**
 * A storage call's failure: the storage service's own message, the
 * unavailable text for a 5xx, or the connection text when no answer came (the client then wraps the fetch layer's
 * error as an unknown one).
 */
export function storageErrorMessage(error: { name?: unknown; message?: unknown; status?: unknown }): string {
  if (isServerTrouble(error.status)) return SERVER_UNAVAILABLE_TEXT;
  const fromService = error.name !== 'StorageUnknownError' && typeof error.message === 'string' && error.message !== '';
  return fromService ? (error.message as string) : SERVER_UNREACHABLE_TEXT;
}

interface FunctionFailure {
  name?: unknown;
  context?: unknown;
}

/**
 * A server function's failure: the `erro` of its JSON answer when it answered
 * outside 2xx; the unavailable text for any other answer (a gateway's page, the
 * relay's own error); the connection text when none came. Checked by shape
 * rather than by class so that two copies of the client library cannot defeat it.
 */
export async function functionErrorMessage(error: unknown): Promise<string> {
  const failure = (error ?? {}) as FunctionFailure;
  const answer = failure.context as { json?: () => Promise<unknown> } | undefined;
  if (failure.name === 'FunctionsHttpError' && typeof answer?.json === 'function') {
    try {
      const body = (await answer.json()) as { erro?: unknown } | null;
      if (body && typeof body.erro === 'string' && body.erro !== '') return body.erro;
    } catch {
      // a body that is not JSON is no answer of the function itself
    }
    return SERVER_UNAVAILABLE_TEXT;
  }
  if (failure.name === 'FunctionsRelayError') return SERVER_UNAVAILABLE_TEXT;
  return SERVER_UNREACHABLE_TEXT;
}

const UPLOAD_TOO_LARGE =
  'O arquivo passou do tamanho máximo aceito pelo servidor (50 MB no plano gratuito do Supabase). Comprima o vídeo ou aumente o limite no plano Pro.';
const UPLOAD_WRONG_TYPE =
  'Tipo de arquivo não aceito. Envie PDF, vídeo (MP4, WEBM, MOV) ou imagem (PNG, JPG).';
const UPLOAD_NOT_ADMIN = 'Apenas o administrador pode enviar materiais.';
const UPLOAD_NAME_TAKEN = 'Já existe um arquivo com esse nome. Tente de novo.';
export const UPLOAD_FAILED_TEXT = 'Não foi possível enviar o arquivo.';

/** A storage upload's failure, from its HTTP status (0 when none) and answer text. */
export function uploadErrorMessage(status: number, text: string): string {
  let m = '';
  try {
    const parsed = JSON.parse(text) as { message?: unknown } | null;
    if (parsed && typeof parsed.message === 'string') m = parsed.message;
  } catch {
    m = '';
  }
  const lower = m.toLowerCase();
  if (status === 413 || lower.includes('maximum allowed size') || lower.includes('too large')) {
    return UPLOAD_TOO_LARGE;
  }
  if (lower.includes('mime') || lower.includes('content type')) return UPLOAD_WRONG_TYPE;
  if (isServerTrouble(status)) return SERVER_UNAVAILABLE_TEXT;
  if (status === 401 || status === 403) return UPLOAD_NOT_ADMIN;
  if (lower.includes('exists') || lower.includes('duplicate')) return UPLOAD_NAME_TAKEN;
  if (m !== '') return m;
  return UPLOAD_FAILED_TEXT;
}
