// The settings a function reads from its environment. Hosted projects give
// SUPABASE_URL, SUPABASE_ANON_KEY and SUPABASE_SERVICE_ROLE_KEY to every
// function; the mail settings are the project's own secrets.

export interface MailSettings {
  /** "local": the local back end's outbox; anything else: the HTTP mail service. */
  modo: string;
  apiUrl?: string;
  apiKey?: string;
  remetente?: string;
}

export interface Settings {
  supabaseUrl: string;
  anonKey: string;
  serviceKey: string;
  mail: MailSettings;
}

export class SettingsAusentes extends Error {
  constructor(nomes: string[]) {
    super(`missing settings: ${nomes.join(", ")}`);
    this.name = "SettingsAusentes";
  }
}

type Env = { get(nome: string): string | undefined };

export function settingsFromEnv(env: Env = Deno.env): Settings {
  const ler = (nome: string) => env.get(nome)?.trim() || undefined;
  const obrigatorios = ["SUPABASE_URL", "SUPABASE_ANON_KEY", "SUPABASE_SERVICE_ROLE_KEY"];
  const faltando = obrigatorios.filter((nome) => !ler(nome));
  if (faltando.length > 0) throw new SettingsAusentes(faltando);
  return {
    supabaseUrl: ler("SUPABASE_URL")!.replace(/\/+$/, ""),
    anonKey: ler("SUPABASE_ANON_KEY")!,
    serviceKey: ler("SUPABASE_SERVICE_ROLE_KEY")!,
    mail: {
      modo: ler("MAIL_MODE") ?? "http",
      apiUrl: ler("MAIL_API_URL"),
      apiKey: ler("MAIL_API_KEY"),
      remetente: ler("MAIL_FROM"),
    },
  };
}
