import { createClient } from '@supabase/supabase-js';
import type { BackendContext } from './context';
import { AppError, failWith, functionErrorMessage } from './errors';
import { contentAdminOperations, type ContentAdminOperations } from './contentAdmin';
import { isDesktopHost } from './helpers';
import { publishingOperations, type PublishingOperations } from './publishing';
import { studentOperations, type StudentOperations } from './studentsAdmin';
import { studyOperations, type StudyOperations } from './study';

/** The signed-in user's rights, exactly as the procedure `meu_acesso` answers them. */
export interface AccessRecord {
  ativo: boolean;
  admin: boolean;
  nome: string | null;
  email: string;
  motivo: string | null;
}

export const CODE_REJECTED_TEXT = 'Código inválido ou expirado. Peça um novo código.';
export const BROWSER_ADMIN_ONLY_TEXT =
  'Este endereço é só para o administrador. Para estudar, use o app Orvane Dezi instalado no computador.';
export const NO_ACTIVE_ACCESS_TEXT = 'Este e-mail não tem acesso ativo.';

export interface AccessOperations {
  solicitarCodigo(email: string): Promise<void>;
  confirmarCodigo(email: string, codigo: string): Promise<AccessRecord>;
  sessaoAtual(): Promise<AccessRecord | null>;
  verificarAcesso(): Promise<AccessRecord | null>;
  sair(): Promise<void>;
}

/** The front end's one object for the back end. */
export interface BackendApi
  extends AccessOperations,
    StudyOperations,
    StudentOperations,
    ContentAdminOperations,
    PublishingOperations {
  modo: 'supabase';
}

const SESSION_KEY = 'orvane.sessao';

/**
 * Removes the session the client stored on this device (under its key and the
 * two companions the client keeps beside it), as the client's own sign-out does.
 */
function forgetStoredSession(): void {
  if (typeof localStorage === 'undefined') return;
  for (const key of [SESSION_KEY, `${SESSION_KEY}-code-verifier`, `${SESSION_KEY}-user`]) localStorage.removeItem(key);
}

export function createBackendApi(backendUrl: string, publicAccessKey: string): BackendApi {
  const client = createClient(backendUrl, publicAccessKey, {
    auth: { persistSession: true, autoRefreshToken: true, storageKey: SESSION_KEY },
  });

  async function callProcedure<T = unknown>(nome: string, params?: Record<string, unknown>): Promise<T> {
    const { data, error, status } = await client.rpc(nome, params ?? {});
    if (error) failWith(error, status);
    return data as T;
  }

  async function callServerFunction<T = unknown>(nome: string, body: unknown): Promise<T> {
    let result;
    try {
      result = await client.functions.invoke(nome, { body: body as Record<string, unknown> });
    } catch (thrown) {
      throw new AppError(await functionErrorMessage(thrown));
    }
    if (result.error) throw new AppError(await functionErrorMessage(result.error));
    return result.data as T;
  }

  const ctx: BackendContext = { client, backendUrl, publicAccessKey, callProcedure, callServerFunction };
  return {
    modo: 'supabase',
    ...accessOperations(ctx),
    ...studyOperations(ctx),
    ...studentOperations(ctx),
    ...contentAdminOperations(ctx),
    ...publishingOperations(ctx),
  };
}

function accessOperations({ client, callProcedure, callServerFunction }: BackendContext): AccessOperations {
  // This device only: signing out here, or being refused here, must not end
  // the user's sign-ins on their other computers. The client keeps the stored
  // session when the server cannot be told (no network, a 5xx), and on a
  // shared bench PC the next launch would open signed in: it goes all the same.
  async function signOutQuietly(): Promise<void> {
    let forgotten = false;
    try {
      forgotten = (await client.auth.signOut({ scope: 'local' })).error === null;
    } catch {
      // the outcome of a sign-out is never examined
    }
    if (!forgotten) forgetStoredSession();
  }

  async function currentSession(): Promise<boolean> {
    try {
      const { data } = await client.auth.getSession();
      return data.session !== null;
    } catch {
      return false;
    }
  }

  async function verificarAcesso(): Promise<AccessRecord | null> {
    if (!(await currentSession())) return null;
    try {
      return (await callProcedure<AccessRecord | null>('meu_acesso')) ?? null;
    } catch {
      return null;
    }
  }

  return {
    async solicitarCodigo(email) {
      await callServerFunction('solicitar-codigo', { email });
    },

    async confirmarCodigo(email, codigo) {
      let rejected: boolean;
      try {
        const { error } = await client.auth.verifyOtp({
          email: email.trim().toLowerCase(),
          token: codigo,
          type: 'email',
        });
        rejected = error !== null;
      } catch {
        rejected = true;
      }
      if (rejected) throw new AppError(CODE_REJECTED_TEXT);

      // A failure here keeps the new session: the next start restores it.
      const record = await callProcedure<AccessRecord | null>('meu_acesso');

      if (!isDesktopHost()) {
        if (!record?.admin) {
          await signOutQuietly();
          throw new AppError(BROWSER_ADMIN_ONLY_TEXT);
        }
        return record;
      }
      if (!record?.ativo) {
        await signOutQuietly();
        throw new AppError(NO_ACTIVE_ACCESS_TEXT);
      }
      return record;
    },

    async sessaoAtual() {
      return verificarAcesso();
    },

    verificarAcesso,

    async sair() {
      await signOutQuietly();
    },
  };
}
