// What every function works with: its settings, the two back-end clients and
// the mailer. Built once per function instance, never at import time.
import { createClient, type SupabaseClient } from "npm:@supabase/supabase-js@2.109.0";
import { type Handler, respostaErro } from "./http.ts";
import { type Mailer, mailerFor } from "./mail.ts";
import { type Settings, settingsFromEnv } from "./settings.ts";
import { TEXTOS } from "./textos.ts";

export interface Contexto {
  settings: Settings;
  mailer: Mailer;
  /** Speaks with the public key: the auth API's calls for a user. */
  anon: SupabaseClient;
  /** Speaks with the service key, past the access rules: used only after the caller is checked. */
  servico: SupabaseClient;
}

// Server-side clients keep no session: every user call passes the token itself.
const OPCOES = {
  auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
} as const;

export function criarContexto(settings: Settings, mailer?: Mailer): Contexto {
  return {
    settings,
    mailer: mailer ?? mailerFor(settings.mail, settings.supabaseUrl, settings.serviceKey),
    anon: createClient(settings.supabaseUrl, settings.anonKey, OPCOES),
    servico: createClient(settings.supabaseUrl, settings.serviceKey, OPCOES),
  };
}

/**
 * The handler a deployed function serves: its context comes from the
 * environment on the first request, so importing it has no side effect.
 */
export function handlerDoAmbiente(criar: (ctx: Contexto) => Handler): Handler {
  let pronto: Handler | undefined;
  return (req) => {
    if (!pronto) {
      try {
        pronto = criar(criarContexto(settingsFromEnv()));
      } catch (e) {
        console.error(e instanceof Error ? e.message : String(e));
        return Promise.resolve(respostaErro(500, TEXTOS.servidorSemConfiguracao));
      }
    }
    return pronto(req);
  };
}
