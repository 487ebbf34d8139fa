// The students tab's five dialogs. Each hands its result to the tab, which runs
// the change and closes the dialog when it succeeds.
import { useMemo, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import type { StudentListEntry, StudentRecord } from '../api/studentsAdmin';
import { Icon } from '../frame/Icon';
import { Modal } from '../frame/Modal';
import { CONFIRM_WORD, ConfirmWordField, DialogButtons } from './dialogParts';
import { decodeStudentFile, foundCountText, parseStudentList, UNLINK_REASONS } from './StudentsTabList';

interface DialogProps {
  ocupado: boolean;
  aoFechar: () => void;
}

function submitted(event: FormEvent, then: () => void) {
  event.preventDefault();
  then();
}

export function AddStudentDialog({
  ocupado,
  aoFechar,
  aoSalvar,
}: DialogProps & { aoSalvar: (nome: string, email: string) => void }) {
  const [nome, setNome] = useState('');
  const [email, setEmail] = useState('');
  return (
    <Modal titulo="Adicionar aluno" aoFechar={aoFechar}>
      <form className="form" onSubmit={(e) => submitted(e, () => aoSalvar(nome, email))}>
        <label>
          Nome
          <input type="text" value={nome} onChange={(e) => setNome(e.target.value)} placeholder="Nome do aluno" autoFocus />
        </label>
        <label>
          E-mail
          <input
            type="email"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
            placeholder="aluno@exemplo.com.br"
            required
          />
        </label>
        <p className="texto-suave">O aluno já pode entrar com esse e-mail assim que for adicionado.</p>
        <DialogButtons aoFechar={aoFechar} rotulo="Adicionar e vincular" ocupado={ocupado} desativado={email === ''} />
      </form>
    </Modal>
  );
}

export function ChangeEmailDialog({
  aluno,
  ocupado,
  aoFechar,
  aoSalvar,
}: DialogProps & { aluno: StudentRecord; aoSalvar: (novoEmail: string) => void }) {
  const [email, setEmail] = useState('');
  return (
    <Modal titulo="Trocar e-mail" aoFechar={aoFechar}>
      <form className="form" onSubmit={(e) => submitted(e, () => aoSalvar(email))}>
        <p>
          E-mail atual: <strong>{aluno.email}</strong>
        </p>
        <label>
          Novo e-mail
          <input type="email" value={email} onChange={(e) => setEmail(e.target.value)} required autoFocus />
        </label>
        <p className="texto-suave">O e-mail antigo perde o acesso na hora. Histórico e progresso do aluno são mantidos.</p>
        <DialogButtons aoFechar={aoFechar} rotulo="Trocar e-mail" ocupado={ocupado} desativado={email === ''} />
      </form>
    </Modal>
  );
}

export function UnlinkStudentDialog({
  aluno,
  ocupado,
  aoFechar,
  aoConfirmar,
}: DialogProps & { aluno: StudentRecord; aoConfirmar: (motivo: string) => void }) {
  const [motivo, setMotivo] = useState<string>(UNLINK_REASONS[0]);
  return (
    <Modal titulo="Desvincular acesso" aoFechar={aoFechar}>
      <div className="form">
        <p>
          <strong>{aluno.nome || aluno.email}</strong> ({aluno.email}) perde o acesso imediatamente.
        </p>
        <label>
          Motivo
          <select value={motivo} onChange={(e) => setMotivo(e.target.value)}>
            {UNLINK_REASONS.map((r) => (
              <option key={r} value={r}>
                {r}
              </option>
            ))}
          </select>
        </label>
        <p className="texto-suave">Dá para vincular de novo depois, com um clique.</p>
        <DialogButtons
          aoFechar={aoFechar}
          rotulo="Desvincular"
          rotuloOcupado="Desvinculando…"
          ocupado={ocupado}
          perigo
          aoConfirmar={() => aoConfirmar(motivo.toLowerCase())}
        />
      </div>
    </Modal>
  );
}

export function DeleteStudentDialog({
  aluno,
  ocupado,
  aoFechar,
  aoConfirmar,
}: DialogProps & { aluno: StudentRecord; aoConfirmar: () => void }) {
  const [confirmacao, setConfirmacao] = useState('');
  return (
    <Modal titulo="Excluir definitivamente" aoFechar={aoFechar}>
      <div className="form">
        <div className="alerta alerta-erro">
          <span>
            Isto não pode ser desfeito. Cadastro, histórico e progresso de <strong>{aluno.email}</strong> serão
            apagados.
          </span>
        </div>
        <p className="texto-suave">
          Use só para pedidos de exclusão de dados (LGPD). Para reembolso ou cancelamento, use{' '}
          <strong>Desvincular</strong>.
        </p>
        <ConfirmWordField valor={confirmacao} aoMudar={setConfirmacao} />
        <DialogButtons
          aoFechar={aoFechar}
          rotulo="Excluir definitivamente"
          rotuloOcupado="Excluindo…"
          ocupado={ocupado}
          desativado={confirmacao !== CONFIRM_WORD}
          perigo
          aoConfirmar={aoConfirmar}
        />
      </div>
    </Modal>
  );
}

export function ImportStudentsDialog({
  ocupado,
  aoFechar,
  aoImportar,
}: DialogProps & { aoImportar: (lista: StudentListEntry[]) => void }) {
  const [texto, setTexto] = useState('');
  const arquivo = useRef<HTMLInputElement>(null);
  const lista = useMemo(() => parseStudentList(texto), [texto]);
  const n = lista.length;

  const aoEscolher = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const escolhido = input.files?.[0];
    // the same file chosen again must fire again
    input.value = '';
    if (escolhido) setTexto(decodeStudentFile(new Uint8Array(await escolhido.arrayBuffer())));
  };

  return (
    <Modal titulo="Importar lista de alunos" aoFechar={aoFechar}>
      <div className="form">
        <p>
          Cole a lista (uma pessoa por linha, <code>nome,email</code>) ou escolha um arquivo CSV exportado da plataforma
          de venda.
        </p>
        <textarea
          rows={8}
          value={texto}
          onChange={(e) => setTexto(e.target.value)}
          placeholder={'Maria Silva,maria@exemplo.com.br\nJoão Souza;joao@exemplo.com.br'}
          aria-label="Lista de alunos"
          spellCheck={false}
        />
        <input ref={arquivo} type="file" accept=".csv,.txt" hidden onChange={aoEscolher} />
        <div className="form-botoes form-botoes-espalhados">
          <button type="button" className="btn btn-sec" onClick={() => arquivo.current?.click()}>
            <Icon nome="upload" tamanho={16} />
            Escolher arquivo
          </button>
          <span className="texto-suave">{foundCountText(n)}</span>
        </div>
        <DialogButtons
          aoFechar={aoFechar}
          rotulo={`Vincular ${n}`}
          rotuloOcupado="Importando…"
          ocupado={ocupado}
          desativado={n === 0}
          aoConfirmar={() => aoImportar(lista)}
        />
      </div>
    </Modal>
  );
}
