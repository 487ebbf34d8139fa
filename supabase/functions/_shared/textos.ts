// Every text a function shows to the user, in one place.
export const TEXTOS = {
  metodoNaoPermitido: "Método não permitido.",
  pedidoInvalido: "Pedido inválido.",
  erroInterno: "Erro no servidor. Tente de novo em instantes.",
  servidorSemConfiguracao: "O servidor não está configurado. Avise o suporte.",
  servicoIndisponivel: "O servidor não respondeu. Tente de novo em instantes.",

  sessaoExpirada: "Sua sessão expirou. Entre novamente.",
  semAcessoAtivo: "Este e-mail não tem acesso ativo.",
  apenasAdmin: "Apenas o administrador pode fazer isso.",

  emailInvalido: "Digite um e-mail válido.",
  emailNaoCadastrado: "Este e-mail não está cadastrado. Use o e-mail da compra.",
  aguardeNovoCodigo: "Aguarde um pouco antes de pedir outro código.",
  aguardeParaPedirCodigo: (tempo: string) => `Aguarde ${tempo} para pedir outro código.`,
  muitosCodigosErrados: (tempo: string) =>
    `Muitas tentativas com código errado. Aguarde ${tempo} e peça um novo código.`,
  codigoNaoEnviado: "Não foi possível enviar o código. Tente de novo em instantes.",
  codigoEnviado: (email: string) => `Código enviado para ${email}.`,

  materialNaoInformado: "Material não informado.",
  materialNaoEncontrado: "Material não encontrado.",
  arquivoNaoEncontrado: "O arquivo deste material não foi encontrado.",
  materialIndisponivel: "Não foi possível abrir o material. Tente de novo.",

  imagemNaoInformada: "Imagem não informada.",
  imagemNaoEncontrada: "Imagem não encontrada.",
  imagemIndisponivel: "Não foi possível abrir a imagem. Tente de novo.",

  alunoNaoInformado: "Aluno não informado.",
  alunoNaoEncontrado: "Aluno não encontrado.",
  alunoDesvinculado:
    "Este aluno está desvinculado. Vincule o acesso antes de enviar as boas-vindas.",
  boasVindasNaoEnviadas: "Não foi possível enviar o e-mail de boas-vindas. Tente de novo.",
  envioDeEmailSemConfiguracao: "O envio de e-mails não está configurado no servidor.",
  boasVindasEnviadas: "E-mail de boas-vindas enviado com o link de instalação.",
  boasVindasReenviadas: "E-mail de boas-vindas reenviado com o link de instalação.",

  naoExcluirASiMesmo: "Você não pode excluir o seu próprio cadastro.",
  loginNaoApagado: "Não foi possível apagar o login do aluno. Tente de novo.",
  alunoNaoExcluido: "Não foi possível excluir o aluno. Tente de novo.",
  alunoExcluido: "Aluno excluído definitivamente.",
} as const;

/** A wait in seconds as the user reads it, rounded up: "40 segundos", "1 minuto", "3 horas". */
export function duracao(segundos: number): string {
  const partes: [number, string, string][] = [
    [3600, "hora", "horas"],
    [60, "minuto", "minutos"],
  ];
  for (const [unidade, uma, varias] of partes) {
    if (segundos > unidade) {
      const n = Math.ceil(segundos / unidade);
      return `${n} ${n === 1 ? uma : varias}`;
    }
  }
  const n = Math.max(1, Math.ceil(segundos));
  return `${n} ${n === 1 ? "segundo" : "segundos"}`;
}
