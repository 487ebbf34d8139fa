// A small stand-in for the hosted back end's HTTP interface, speaking just
// the auth, REST, storage and outbox requests the functions send through
// supabase-js, so the handlers are tested over real HTTP.
import type { Mail } from "../_shared/mail.ts";

export const ANON_KEY = "chave-publica-de-teste";
export const SERVICE_KEY = "chave-de-servico-de-teste";

export interface UsuarioFake {
  id: string;
  email: string;
  token: string;
}

type Linha = Record<string, unknown>;

export interface EstadoFake {
  usuarios: UsuarioFake[];
  tabelas: Record<string, Linha[]>;
  /** Stored objects of the bucket `materiais`, by path. */
  objetos: Set<string>;
  outbox: Mail[];
  /** What reached the hosted mail service: its headers and body. */
  servicoDeMail: { autorizacao: string | null; corpo: Record<string, unknown> }[];
  codigosPedidos: string[];
  /** Forced failures: the status each kind of request answers with. */
  falhas: Partial<
    Record<
      "user" | "otp" | "outbox" | "listUsers" | "createUser" | "deleteUser" | "sign" | "delete",
      number
    >
  >;
  /** The error_code and msg of a forced otp failure. */
  erroOtp?: { error_code: string; msg: string };
}

export interface FakeBackend {
  url: string;
  estado: EstadoFake;
  close(): Promise<void>;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// Columns the contract gives; a select naming anything else fails as PostgREST would.
const COLUNAS: Record<string, string[]> = {
  alunos: ["id", "nome", "email", "status", "motivo", "origem", "admin", "criado_em"],
  materiais: [
    "id",
    "setor_id",
    "titulo",
    "descricao",
    "tipo",
    "secao",
    "link_url",
    "tamanho_bytes",
    "ordem",
    "publicado",
    "criado_em",
    "arquivo_path",
  ],
  guia_passos: ["id", "guia_id", "ordem", "titulo", "descricao", "dica", "imagem_path"],
  guias: ["id", "setor_id", "titulo", "publicado"],
};
const COLUNAS_UUID = new Set(["id", "setor_id", "guia_id"]);

function json(status: number, corpo: unknown, cabecalhos: Record<string, string> = {}): Response {
  return new Response(JSON.stringify(corpo), {
    status,
    headers: { "content-type": "application/json", ...cabecalhos },
  });
}

function bearer(req: Request): string | null {
  return /^Bearer (.+)$/.exec(req.headers.get("authorization") ?? "")?.[1] ?? null;
}

export function startFakeBackend(): Promise<FakeBackend> {
  const estado: EstadoFake = {
    usuarios: [],
    tabelas: { alunos: [], materiais: [], guia_passos: [], guias: [] },
    objetos: new Set(),
    outbox: [],
    servicoDeMail: [],
    codigosPedidos: [],
    falhas: {},
  };

  function usuarioDoEmail(email: string): UsuarioFake | undefined {
    return estado.usuarios.find((u) => u.email.toLowerCase() === String(email).toLowerCase());
  }

  // The rows of a table that the access rules show a signed-in user: steps of
  // published guides for an active student, every step for an active
  // administrator, nothing otherwise.
  function visiveis(tabela: string, token: string | null): Linha[] | null {
    if (tabela !== "guia_passos") return null;
    const usuario = estado.usuarios.find((u) => u.token === token);
    const aluno = estado.tabelas.alunos.find((a) =>
      usuario && String(a.email) === usuario.email.toLowerCase()
    );
    if (!aluno || aluno.status !== "ativo") return [];
    if (aluno.admin) return estado.tabelas.guia_passos;
    const publicados = new Set(
      estado.tabelas.guias.filter((g) => g.publicado).map((g) => g.id),
    );
    return estado.tabelas.guia_passos.filter((p) => publicados.has(p.guia_id));
  }

  function rest(req: Request, url: URL, tabela: string, linhasVisiveis: Linha[]): Response {
    const colunas = COLUNAS[tabela];
    if (!colunas) {
      return json(404, { code: "42P01", message: `relation "${tabela}" does not exist` });
    }
    let linhas = linhasVisiveis;
    let limite = Infinity;
    let selecao = colunas;
    for (const [chave, valor] of url.searchParams) {
      if (chave === "select") {
        selecao = valor.split(",").map((c) => c.trim());
        const errada = selecao.find((c) => !colunas.includes(c));
        if (errada) {
          return json(400, { code: "42703", message: `column ${tabela}.${errada} does not exist` });
        }
      } else if (chave === "limit") {
        limite = Number(valor);
      } else {
        if (!colunas.includes(chave) || !valor.startsWith("eq.")) {
          return json(400, { code: "PGRST100", message: `unsupported filter ${chave}=${valor}` });
        }
        const alvo = valor.slice(3);
        if (COLUNAS_UUID.has(chave) && !UUID.test(alvo)) {
          return json(400, {
            code: "22P02",
            message: `invalid input syntax for type uuid: "${alvo}"`,
          });
        }
        linhas = linhas.filter((l) => String(l[chave]) === alvo);
      }
    }
    if (req.method === "DELETE") {
      if (estado.falhas.delete) {
        return json(estado.falhas.delete, { code: "XX000", message: "falhou" });
      }
      estado.tabelas[tabela] = estado.tabelas[tabela].filter((l) => !linhas.includes(l));
      return new Response(null, { status: 204 });
    }
    const projetadas = linhas.slice(0, limite).map((l) =>
      Object.fromEntries(selecao.map((c) => [c, l[c] ?? null]))
    );
    return json(200, projetadas);
  }

  async function atender(req: Request): Promise<Response> {
    const url = new URL(req.url);
    const caminho = url.pathname;
    const apikey = req.headers.get("apikey");
    const token = bearer(req);
    const servico = token === SERVICE_KEY;

    if (caminho === "/mail-service" && req.method === "POST") {
      estado.servicoDeMail.push({
        autorizacao: req.headers.get("authorization"),
        corpo: await req.json(),
      });
      return json(200, { id: "m1" });
    }
    if (apikey !== ANON_KEY && apikey !== SERVICE_KEY) {
      return json(401, { message: "No API key found in request" });
    }

    if (caminho === "/auth/v1/user" && req.method === "GET") {
      if (estado.falhas.user) return json(estado.falhas.user, { msg: "indisponível" });
      const usuario = estado.usuarios.find((u) => u.token === token);
      if (!usuario) return json(401, { code: 401, error_code: "bad_jwt", msg: "invalid JWT" });
      return json(200, {
        id: usuario.id,
        email: usuario.email,
        aud: "authenticated",
        role: "authenticated",
      });
    }
    if (caminho === "/auth/v1/otp" && req.method === "POST") {
      const corpo = await req.json();
      if (estado.falhas.otp) {
        return json(estado.falhas.otp, {
          code: estado.falhas.otp,
          ...(estado.erroOtp ?? {
            error_code: "over_email_send_rate_limit",
            msg: "For security purposes, you can only request this after 42 seconds.",
          }),
        });
      }
      // Sign-ups are off, as the hosted project is set: codes go to users only.
      if (!usuarioDoEmail(corpo.email)) {
        return json(422, { code: 422, error_code: "otp_disabled", msg: "Signups not allowed for otp" });
      }
      estado.codigosPedidos.push(corpo.email);
      return json(200, {});
    }
    if (caminho === "/auth/v1/admin/users" && req.method === "POST") {
      if (!servico) {
        return json(403, { code: 403, error_code: "not_admin", msg: "User not allowed" });
      }
      if (estado.falhas.createUser) return json(estado.falhas.createUser, { msg: "falhou" });
      const { email } = await req.json();
      if (usuarioDoEmail(email)) {
        return json(422, {
          code: 422,
          error_code: "email_exists",
          msg: "A user with this email address has already been registered",
        });
      }
      const usuario = { id: crypto.randomUUID(), email, token: crypto.randomUUID() };
      estado.usuarios.push(usuario);
      return json(200, { id: usuario.id, email, aud: "authenticated" });
    }
    if (caminho === "/auth/v1/admin/users" && req.method === "GET") {
      if (!servico) {
        return json(403, { code: 403, error_code: "not_admin", msg: "User not allowed" });
      }
      if (estado.falhas.listUsers) return json(estado.falhas.listUsers, { msg: "falhou" });
      const pagina = Number(url.searchParams.get("page") || "1");
      const porPagina = Number(url.searchParams.get("per_page") || "50");
      const users = estado.usuarios.slice((pagina - 1) * porPagina, pagina * porPagina)
        .map((u) => ({ id: u.id, email: u.email, aud: "authenticated" }));
      return json(200, { users, aud: "authenticated" }, {
        "x-total-count": String(estado.usuarios.length),
      });
    }
    const apagarUsuario = /^\/auth\/v1\/admin\/users\/([^/]+)$/.exec(caminho);
    if (apagarUsuario && req.method === "DELETE") {
      if (!servico) {
        return json(403, { code: 403, error_code: "not_admin", msg: "User not allowed" });
      }
      if (estado.falhas.deleteUser) return json(estado.falhas.deleteUser, { msg: "falhou" });
      const antes = estado.usuarios.length;
      estado.usuarios = estado.usuarios.filter((u) => u.id !== apagarUsuario[1]);
      if (estado.usuarios.length === antes) {
        return json(404, { code: 404, error_code: "user_not_found", msg: "User not found" });
      }
      return json(200, { id: apagarUsuario[1] });
    }
    const tabela = /^\/rest\/v1\/([a-z_]+)$/.exec(caminho);
    if (tabela) {
      if (servico) return rest(req, url, tabela[1], estado.tabelas[tabela[1]] ?? []);
      // Beyond the steps a user may read, the functions read and delete only
      // with the service key.
      const linhas = req.method === "GET" ? visiveis(tabela[1], token) : null;
      if (!linhas) return json(401, { code: "42501", message: "permission denied" });
      return rest(req, url, tabela[1], linhas);
    }
    const assinar = /^\/storage\/v1\/object\/sign\/materiais\/(.+)$/.exec(caminho);
    if (assinar && req.method === "POST") {
      if (!servico) {
        return json(400, { statusCode: "403", error: "Unauthorized", message: "denied" });
      }
      if (estado.falhas.sign) {
        return json(estado.falhas.sign, { statusCode: "500", error: "x", message: "falhou" });
      }
      const { expiresIn } = await req.json();
      const objeto = decodeURIComponent(assinar[1]);
      if (!estado.objetos.has(objeto)) {
        return json(400, { statusCode: "404", error: "not_found", message: "Object not found" });
      }
      return json(200, {
        signedURL: `/object/sign/materiais/${assinar[1]}?token=assinado-${expiresIn}`,
      });
    }
    if (caminho === "/local/v1/outbox" && req.method === "POST") {
      if (!servico) return json(401, { message: "service key required" });
      if (estado.falhas.outbox) return json(estado.falhas.outbox, { message: "falhou" });
      const { to, subject, text } = await req.json();
      estado.outbox.push({ to, subject, text });
      return json(201, {});
    }
    return json(404, { message: `no route ${req.method} ${caminho}` });
  }

  const servidor = Deno.serve({ hostname: "127.0.0.1", port: 0, onListen() {} }, atender);
  const { port } = servidor.addr as Deno.NetAddr;
  return Promise.resolve({
    url: `http://127.0.0.1:${port}`,
    estado,
    close: () => servidor.shutdown(),
  });
}
