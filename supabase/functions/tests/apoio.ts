// Fixtures shared by the handlers' tests: a fake back end filled with a few
// students, sign-ins, materials and step pictures.
import { type Contexto, criarContexto } from "../_shared/contexto.ts";
import type { MailSettings } from "../_shared/settings.ts";
import { ANON_KEY, type FakeBackend, SERVICE_KEY, startFakeBackend } from "./fake_backend.ts";

export const IDS = {
  admin: "00000000-0000-4000-8000-000000000001",
  aluno: "00000000-0000-4000-8000-000000000002",
  inativo: "00000000-0000-4000-8000-000000000003",
  adminInativo: "00000000-0000-4000-8000-000000000004",
  semLogin: "00000000-0000-4000-8000-000000000005",
  pdf: "10000000-0000-4000-8000-000000000001",
  oculto: "10000000-0000-4000-8000-000000000002",
  link: "10000000-0000-4000-8000-000000000003",
  semArquivo: "10000000-0000-4000-8000-000000000004",
  ausente: "10000000-0000-4000-8000-0000000000ff",
  setor: "20000000-0000-4000-8000-000000000001",
};

/** Bearer tokens of the fixture's sign-ins. */
export const TOKENS = {
  admin: "token-admin",
  aluno: "token-aluno",
  inativo: "token-inativo",
  adminInativo: "token-admin-inativo",
  /** Signed in, but no student record carries this e-mail. */
  estranho: "token-estranho",
};

export const ARQUIVO_PDF = `${IDS.setor}/mapa.pdf`;
export const IMAGEM_PASSO = "passos/conector-bateria.png";
/** The picture of a step of a guide that is not published. */
export const IMAGEM_RASCUNHO = "passos/rascunho.png";

export interface Cenario {
  fake: FakeBackend;
  ctx: Contexto;
  [Symbol.asyncDispose](): Promise<void>;
}

/** `mail` may depend on the fake's address, e.g. to name its mail service. */
export async function cenario(
  mail: MailSettings | ((url: string) => MailSettings) = { modo: "local" },
): Promise<Cenario> {
  const fake = await startFakeBackend();
  const { estado } = fake;
  estado.tabelas.alunos.push(
    { id: IDS.admin, nome: "Ana Admin", email: "admin@example.com", status: "ativo", admin: true },
    {
      id: IDS.aluno,
      nome: "Bruno Técnico",
      email: "aluno@example.com",
      status: "ativo",
      admin: false,
    },
    {
      id: IDS.inativo,
      nome: "Caio",
      email: "inativo@example.com",
      status: "inativo",
      admin: false,
    },
    {
      id: IDS.adminInativo,
      nome: null,
      email: "chefe@example.com",
      status: "inativo",
      admin: true,
    },
    { id: IDS.semLogin, nome: "", email: "novo@example.com", status: "ativo", admin: false },
  );
  estado.usuarios.push(
    { id: crypto.randomUUID(), email: "admin@example.com", token: TOKENS.admin },
    { id: crypto.randomUUID(), email: "Aluno@Example.com", token: TOKENS.aluno },
    { id: crypto.randomUUID(), email: "inativo@example.com", token: TOKENS.inativo },
    { id: crypto.randomUUID(), email: "chefe@example.com", token: TOKENS.adminInativo },
    { id: crypto.randomUUID(), email: "estranho@example.com", token: TOKENS.estranho },
  );
  const material = (id: string, titulo: string, extra: Record<string, unknown>) => ({
    id,
    setor_id: IDS.setor,
    titulo,
    tipo: "pdf",
    publicado: true,
    arquivo_path: null,
    link_url: null,
    ...extra,
  });
  estado.tabelas.materiais.push(
    material(IDS.pdf, "Mapa da placa", { arquivo_path: ARQUIVO_PDF }),
    material(IDS.oculto, "Rascunho", { arquivo_path: ARQUIVO_PDF, publicado: false }),
    material(IDS.link, "Datasheet", { tipo: "link", link_url: "https://example.com/ds" }),
    material(IDS.semArquivo, "Sumiu", { tipo: "video", arquivo_path: `${IDS.setor}/sumiu.mp4` }),
  );
  estado.tabelas.guias.push(
    { id: "40000000-0000-4000-8000-000000000001", setor_id: IDS.setor, publicado: true },
    { id: "40000000-0000-4000-8000-000000000002", setor_id: IDS.setor, publicado: false },
  );
  estado.tabelas.guia_passos.push({
    id: "30000000-0000-4000-8000-000000000001",
    guia_id: "40000000-0000-4000-8000-000000000001",
    ordem: 1,
    titulo: "Meça o conector",
    imagem_path: IMAGEM_PASSO,
  }, {
    id: "30000000-0000-4000-8000-000000000002",
    guia_id: "40000000-0000-4000-8000-000000000001",
    ordem: 2,
    titulo: "Imagem perdida",
    imagem_path: "passos/perdida.png",
  }, {
    id: "30000000-0000-4000-8000-000000000003",
    guia_id: "40000000-0000-4000-8000-000000000002",
    ordem: 1,
    titulo: "Ainda em revisão",
    imagem_path: IMAGEM_RASCUNHO,
  });
  estado.objetos.add(ARQUIVO_PDF);
  estado.objetos.add(IMAGEM_PASSO);
  estado.objetos.add(IMAGEM_RASCUNHO);

  const ctx = criarContexto({
    supabaseUrl: fake.url,
    anonKey: ANON_KEY,
    serviceKey: SERVICE_KEY,
    mail: typeof mail === "function" ? mail(fake.url) : mail,
  });
  return { fake, ctx, [Symbol.asyncDispose]: () => fake.close() };
}

export function pedido(
  corpo: unknown,
  opcoes: { token?: string; metodo?: string; corpoBruto?: string } = {},
): Request {
  const headers = new Headers({ "content-type": "application/json", apikey: ANON_KEY });
  if (opcoes.token !== undefined) headers.set("authorization", `Bearer ${opcoes.token}`);
  const metodo = opcoes.metodo ?? "POST";
  return new Request("http://funcoes.test/fn", {
    method: metodo,
    headers,
    body: metodo === "GET" || metodo === "OPTIONS"
      ? undefined
      : opcoes.corpoBruto ?? JSON.stringify(corpo),
  });
}

export async function lerResposta(
  resposta: Response,
): Promise<{ status: number; corpo: Record<string, unknown> }> {
  return { status: resposta.status, corpo: await resposta.json() };
}
