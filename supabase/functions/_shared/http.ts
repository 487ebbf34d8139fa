// HTTP plumbing shared by every function: CORS, JSON answers and the
// error shape the front end reads ({"erro": "<texto>"}).
import { TEXTOS } from "./textos.ts";

// The page calls from the desktop host's private origin and from ordinary
// browser origins; no cookies travel, so any origin may read the answers.
export const CORS_HEADERS: Readonly<Record<string, string>> = {
  "access-control-allow-origin": "*",
  "access-control-allow-methods": "POST, OPTIONS",
  "access-control-allow-headers": "authorization, x-client-info, apikey, content-type, x-region",
  "access-control-max-age": "86400",
};

/** A refusal or failure that reaches the caller as {erro} with its status. */
export class FalhaHttp extends Error {
  constructor(readonly status: number, readonly erro: string) {
    super(erro);
    this.name = "FalhaHttp";
  }
}

export function respostaJson(status: number, corpo: unknown): Response {
  return new Response(JSON.stringify(corpo), {
    status,
    headers: { ...CORS_HEADERS, "content-type": "application/json; charset=utf-8" },
  });
}

export function respostaErro(status: number, erro: string): Response {
  return respostaJson(status, { erro });
}

export type Handler = (req: Request) => Promise<Response>;

// Far deeper than any body the front end sends; a walk of the body (and the
// database's own parser, for what goes on to it) stays far from its limits.
const PROFUNDIDADE_MAXIMA = 512;

/**
 * Whether a parsed body is one a function can act on: nested no deeper than
 * PROFUNDIDADE_MAXIMA, and no text or key holding a NUL, which no stored value
 * can hold (the database refuses it, and the caller would get a 500).
 * Walks without recursion, so no depth ends it early.
 */
function corpoAceitavel(corpo: unknown): boolean {
  const pendentes: [unknown, number][] = [[corpo, 1]];
  while (pendentes.length > 0) {
    const [valor, nivel] = pendentes.pop()!;
    if (typeof valor === "string") {
      if (valor.includes("\0")) return false;
    } else if (typeof valor === "object" && valor !== null) {
      if (nivel > PROFUNDIDADE_MAXIMA) return false;
      for (const [chave, filho] of Object.entries(valor)) {
        if (chave.includes("\0")) return false;
        pendentes.push([filho, nivel + 1]);
      }
    }
  }
  return true;
}

/**
 * Wraps a function's body: answers the preflight, accepts only POST with a
 * JSON object body that corpoAceitavel admits, and turns every failure into an
 * {erro} answer. The body
 * handed on is always a plain object (never null or an array).
 */
export function servirFuncao(
  corpoDaFuncao: (req: Request, corpo: Record<string, unknown>) => Promise<Response>,
): Handler {
  return async (req) => {
    if (req.method === "OPTIONS") {
      return new Response("ok", { status: 200, headers: CORS_HEADERS });
    }
    if (req.method !== "POST") {
      return respostaErro(405, TEXTOS.metodoNaoPermitido);
    }
    let corpo: unknown;
    try {
      const texto = await req.text();
      corpo = texto.trim() === "" ? {} : JSON.parse(texto);
    } catch {
      return respostaErro(400, TEXTOS.pedidoInvalido);
    }
    if (
      typeof corpo !== "object" || corpo === null || Array.isArray(corpo) ||
      !corpoAceitavel(corpo)
    ) {
      return respostaErro(400, TEXTOS.pedidoInvalido);
    }
    try {
      return await corpoDaFuncao(req, corpo as Record<string, unknown>);
    } catch (e) {
      if (e instanceof FalhaHttp) return respostaErro(e.status, e.erro);
      // Unexpected: keep the cause in the platform's log, never the caller's token.
      console.error(e instanceof Error ? `${e.name}: ${e.message}` : String(e));
      return respostaErro(500, TEXTOS.erroInterno);
    }
  };
}

/** A body field that must be a non-empty text; answers it trimmed. */
export function textoObrigatorio(
  corpo: Record<string, unknown>,
  campo: string,
  erro: string,
): string {
  const valor = corpo[campo];
  if (typeof valor !== "string" || valor.trim() === "") throw new FalhaHttp(400, erro);
  return valor.trim();
}
