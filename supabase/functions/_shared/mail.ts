// The one way the functions send e-mail. Locally the back end keeps every
// message in its outbox; hosted, an HTTP mail service named by the settings
// delivers it.
import type { MailSettings } from "./settings.ts";

export interface Mail {
  to: string;
  subject: string;
  text: string;
}

export interface Mailer {
  send(mail: Mail): Promise<void>;
}

/** The mail settings do not name a usable service. */
export class MailSemConfiguracao extends Error {
  constructor(detalhe: string) {
    super(detalhe);
    this.name = "MailSemConfiguracao";
  }
}

/** The service refused the message or could not be reached. */
export class MailRecusado extends Error {
  constructor(detalhe: string) {
    super(detalhe);
    this.name = "MailRecusado";
  }
}

async function postar(
  url: string,
  cabecalhos: Record<string, string>,
  corpo: unknown,
): Promise<void> {
  let resposta: Response;
  try {
    resposta = await fetch(url, {
      method: "POST",
      headers: { ...cabecalhos, "content-type": "application/json" },
      body: JSON.stringify(corpo),
    });
  } catch (e) {
    throw new MailRecusado(`mail service unreachable: ${e instanceof Error ? e.message : e}`);
  }
  // Drain the body so the connection is released either way.
  const texto = await resposta.text();
  if (!resposta.ok) {
    throw new MailRecusado(`mail service answered ${resposta.status}: ${texto.slice(0, 200)}`);
  }
}

export function mailerFor(
  mail: MailSettings,
  supabaseUrl: string,
  serviceKey: string,
): Mailer {
  if (mail.modo === "local") {
    const outbox = `${supabaseUrl}/local/v1/outbox`;
    const cabecalhos = { authorization: `Bearer ${serviceKey}`, apikey: serviceKey };
    return {
      send: (m) => postar(outbox, cabecalhos, { to: m.to, subject: m.subject, text: m.text }),
    };
  }
  return {
    send: async (m) => {
      if (!mail.apiUrl || !mail.apiKey || !mail.remetente) {
        throw new MailSemConfiguracao("MAIL_API_URL, MAIL_API_KEY and MAIL_FROM are required");
      }
      await postar(mail.apiUrl, { authorization: `Bearer ${mail.apiKey}` }, {
        from: mail.remetente,
        to: [m.to],
        subject: m.subject,
        text: m.text,
      });
    },
  };
}
