// The students tab: totals that filter, a search that waits for the typing to
// pause, one row per student with its access button and menu, and the dialogs
// of every change.
import { memo, useEffect, useMemo, useState, type MouseEvent } from 'react';
import { api } from '../api/instance';
import type { ImportResult, StudentListEntry, StudentRecord, StudentStatusFilter } from '../api/studentsAdmin';
import { Icon } from '../frame/Icon';
import { EmptyState, ErrorState, LoadingState } from '../frame/states';
import { useAsyncData } from '../frame/useAsyncData';
import { AdminNotice, useAdminActions } from './runAdminAction';
import {
  AddStudentDialog,
  ChangeEmailDialog,
  DeleteStudentDialog,
  ImportStudentsDialog,
  UnlinkStudentDialog,
} from './StudentsTabDialogs';
import { studentRowTexts } from './StudentsTabList';

export const SEARCH_PAUSE_MS = 300;
export const STUDENTS_NOTICE_MS = 4000;
const WELCOME_NOT_SENT_TEXT = 'E-mail de boas-vindas não enviado.';

type OpenDialog =
  | { tipo: 'adicionar' | 'importar' }
  | { tipo: 'trocar' | 'desvincular' | 'excluir'; aluno: StudentRecord };

const TOTALS: ReadonlyArray<{ filtro: StudentStatusFilter; rotulo: string; classe: string }> = [
  { filtro: 'todos', rotulo: 'Todos', classe: '' },
  { filtro: 'ativo', rotulo: 'Vinculados', classe: ' resumo-ok' },
  { filtro: 'inativo', rotulo: 'Desvinculados', classe: ' resumo-off' },
];

export function StudentsTab() {
  const [buscaDigitada, setBuscaDigitada] = useState('');
  const [busca, setBusca] = useState('');
  const [filtro, setFiltro] = useState<StudentStatusFilter>('todos');
  const [dialogo, setDialogo] = useState<OpenDialog | null>(null);
  const [menuAberto, setMenuAberto] = useState<string | null>(null);

  const pagina = useAsyncData(() => api.adminListar(busca, filtro), [busca, filtro]);
  const acoes = useAdminActions({
    duracaoAviso: STUDENTS_NOTICE_MS,
    aoSucesso: () => {
      setDialogo(null);
      pagina.recarregar();
    },
  });

  useEffect(() => {
    const timer = window.setTimeout(() => setBusca(buscaDigitada), SEARCH_PAUSE_MS);
    return () => window.clearTimeout(timer);
  }, [buscaDigitada]);

  // Any click closes an open menu, one on its own items included; so does
  // Escape, which hands focus from the menu back to its button.
  useEffect(() => {
    if (menuAberto === null) return;
    const fechar = () => setMenuAberto(null);
    const aoTeclar = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      const menu = document.activeElement?.closest('.menu-acoes');
      menu?.querySelector<HTMLElement>('[aria-haspopup="menu"]')?.focus();
      fechar();
    };
    window.addEventListener('click', fechar);
    window.addEventListener('keydown', aoTeclar);
    return () => {
      window.removeEventListener('click', fechar);
      window.removeEventListener('keydown', aoTeclar);
    };
  }, [menuAberto]);

  const fechar = () => setDialogo(null);
  const { executar, avisar, ocupado } = acoes;

  // Stable, so that typing in the search box does not draw the 200 rows again.
  const linha = useMemo<RowActions>(
    () => ({
      alternarMenu(event, id) {
        // the window's own listener would close it again at once
        event.stopPropagation();
        setMenuAberto((atual) => (atual === id ? null : id));
      },
      vincular(aluno) {
        void executar(
          aluno.id,
          () => api.adminDefinirStatus(aluno.id, true),
          `${aluno.email} vinculado. O acesso foi liberado.`,
        );
      },
      async reenviarBoasVindas(aluno) {
        let texto = '';
        const ok = await executar(
          aluno.id,
          async () => {
            texto = await api.adminEnviarBoasVindas(aluno.email, true);
          },
          'E-mail de boas-vindas enviado.',
        );
        if (ok) avisar({ tipo: 'ok', texto });
      },
      abrir(tipo, aluno) {
        setDialogo({ tipo, aluno });
      },
    }),
    [executar, avisar],
  );

  const desvincular = (aluno: StudentRecord, motivo: string) =>
    executar(aluno.id, () => api.adminDefinirStatus(aluno.id, false, motivo), `${aluno.email} desvinculado. O acesso foi cortado.`);

  const trocarEmail = (aluno: StudentRecord, novo: string) =>
    executar(aluno.id, () => api.adminTrocarEmail(aluno.id, novo), `E-mail trocado para ${novo}. Histórico mantido.`);

  const excluir = (aluno: StudentRecord) =>
    executar(aluno.id, () => api.adminExcluir(aluno.id), 'Aluno excluído definitivamente.');

  // The student stays added when only the welcome e-mail fails.
  const adicionar = async (nome: string, email: string) => {
    let boasVindas = '';
    const ok = await executar(
      'add',
      async () => {
        await api.adminAdicionar(nome, email);
        try {
          boasVindas = await api.adminEnviarBoasVindas(email, false);
        } catch (failure) {
          boasVindas = failure instanceof Error ? failure.message : WELCOME_NOT_SENT_TEXT;
        }
      },
      `${email} vinculado.`,
    );
    if (ok) avisar({ tipo: 'ok', texto: `${email} vinculado. ${boasVindas}` });
  };

  const importar = async (lista: StudentListEntry[]) => {
    let contagem: ImportResult | null = null;
    const ok = await executar(
      'imp',
      async () => {
        contagem = await api.adminImportar(lista);
      },
      'Importação concluída.',
    );
    const c = contagem as ImportResult | null;
    if (ok && c) {
      avisar({
        tipo: 'ok',
        texto: `Importação concluída: ${c.novos} novos, ${c.reativados} reativados, ${c.invalidos} inválidos.`,
      });
    }
  };

  const dados = pagina.dados;
  const total = (filtroDoTotal: StudentStatusFilter) => {
    if (!dados) return '–';
    if (filtroDoTotal === 'ativo') return dados.total_ativos;
    if (filtroDoTotal === 'inativo') return dados.total_inativos;
    return dados.total_ativos + dados.total_inativos;
  };

  let conteudo;
  if (pagina.erro) {
    conteudo = <ErrorState texto={pagina.erro} tentarDeNovo={pagina.recarregar} />;
  } else if (!dados) {
    conteudo = pagina.carregando ? <LoadingState texto="Carregando alunos…" /> : null;
  } else if (dados.alunos.length === 0) {
    conteudo = (
      <EmptyState
        icone="user"
        titulo="Nenhum aluno encontrado"
        texto={buscaDigitada !== '' ? 'Confira o nome ou e-mail digitado.' : 'Adicione alunos ou importe uma lista.'}
      />
    );
  } else {
    conteudo = (
      <div className="tabela-alunos" role="table" aria-label="Alunos">
        <div className="tabela-cabecalho" role="row">
          <span role="columnheader">Nome</span>
          <span role="columnheader">E-mail</span>
          <span role="columnheader">Status</span>
          <span role="columnheader">Origem</span>
          <span role="columnheader" className="direita">
            Acesso
          </span>
        </div>
        {dados.alunos.map((aluno) => (
          <StudentRow
            key={aluno.id}
            aluno={aluno}
            ocupado={ocupado(aluno.id)}
            menuAberto={menuAberto === aluno.id}
            acoes={linha}
          />
        ))}
      </div>
    );
  }

  function renderDialogo() {
    if (!dialogo) return null;
    if (!('aluno' in dialogo)) {
      return dialogo.tipo === 'adicionar' ? (
        <AddStudentDialog ocupado={ocupado('add')} aoFechar={fechar} aoSalvar={(nome, email) => void adicionar(nome, email)} />
      ) : (
        <ImportStudentsDialog ocupado={ocupado('imp')} aoFechar={fechar} aoImportar={(lista) => void importar(lista)} />
      );
    }
    const { aluno } = dialogo;
    const comum = { aluno, ocupado: ocupado(aluno.id), aoFechar: fechar };
    switch (dialogo.tipo) {
      case 'trocar':
        return <ChangeEmailDialog key={aluno.id} {...comum} aoSalvar={(novo) => void trocarEmail(aluno, novo)} />;
      case 'desvincular':
        return <UnlinkStudentDialog key={aluno.id} {...comum} aoConfirmar={(motivo) => void desvincular(aluno, motivo)} />;
      case 'excluir':
        return <DeleteStudentDialog key={aluno.id} {...comum} aoConfirmar={() => void excluir(aluno)} />;
    }
  }

  return (
    <>
      <div className="pagina-topo admin-topo">
        <div>
          <h1>Alunos</h1>
          <p>Vincule ou desvincule o acesso pelo e-mail.</p>
        </div>
        <div className="admin-botoes">
          <button type="button" className="btn btn-sec" onClick={() => setDialogo({ tipo: 'importar' })}>
            <Icon nome="upload" tamanho={18} />
            Importar lista
          </button>
          <button type="button" className="btn btn-pri" onClick={() => setDialogo({ tipo: 'adicionar' })}>
            <Icon nome="plus" tamanho={18} />
            Adicionar aluno
          </button>
        </div>
      </div>

      <div className="admin-resumo">
        {TOTALS.map((t) => (
          <button
            key={t.filtro}
            type="button"
            className={`resumo${t.classe}${filtro === t.filtro ? ' ativo' : ''}`}
            aria-pressed={filtro === t.filtro}
            onClick={() => setFiltro(t.filtro)}
          >
            <span>{t.rotulo}</span>
            <strong>{total(t.filtro)}</strong>
          </button>
        ))}
      </div>

      <label className="busca busca-admin">
        <Icon nome="search" tamanho={20} />
        <input
          type="search"
          value={buscaDigitada}
          onChange={(e) => setBuscaDigitada(e.target.value)}
          placeholder="Buscar por nome ou e-mail"
          aria-label="Buscar aluno"
        />
      </label>

      <AdminNotice aviso={acoes.aviso} sobreDialogo={dialogo !== null} />
      {conteudo}

      {renderDialogo()}
    </>
  );
}

// A menu opened on the last rows of a short window is scrolled into sight.
const showWhole = (menu: HTMLDivElement | null) => menu?.scrollIntoView?.({ block: 'nearest' });

interface RowActions {
  alternarMenu(event: MouseEvent, id: string): void;
  vincular(aluno: StudentRecord): void;
  reenviarBoasVindas(aluno: StudentRecord): void;
  abrir(tipo: 'trocar' | 'desvincular' | 'excluir', aluno: StudentRecord): void;
}

interface StudentRowProps {
  aluno: StudentRecord;
  ocupado: boolean;
  menuAberto: boolean;
  acoes: RowActions;
}

const StudentRow = memo(function StudentRow({ aluno, ocupado, menuAberto, acoes }: StudentRowProps) {
  const textos = studentRowTexts(aluno);
  const ativo = aluno.status === 'ativo';
  return (
    <div className={ativo ? 'tabela-linha' : 'tabela-linha inativa'} role="row">
      <div className="cel-nome" role="cell">
        <strong>{textos.nome}</strong>
        <small>{textos.desde}</small>
      </div>
      <div className="cel-email" role="cell">
        {aluno.email}
      </div>
      <div role="cell">
        <span className={`status ${ativo ? 'status-ativo' : 'status-inativo'}`}>{textos.status}</span>
        {textos.motivo && <small className="motivo">{textos.motivo}</small>}
      </div>
      <div className="cel-origem" role="cell">
        {textos.origem}
      </div>
      <div className="cel-acoes" role="cell">
        {ativo ? (
          <button type="button" className="btn btn-sec btn-peq" disabled={ocupado} onClick={() => acoes.abrir('desvincular', aluno)}>
            <Icon nome="unlink" tamanho={16} />
            Desvincular
          </button>
        ) : (
          <button type="button" className="btn btn-pri btn-peq" disabled={ocupado} onClick={() => acoes.vincular(aluno)}>
            <Icon nome="link" tamanho={16} />
            {ocupado ? 'Vinculando…' : 'Vincular'}
          </button>
        )}
        <div className="menu-acoes">
          <button
            type="button"
            className="btn-icone"
            aria-label={`Mais ações para ${aluno.email}`}
            aria-expanded={menuAberto}
            aria-haspopup="menu"
            onClick={(e) => acoes.alternarMenu(e, aluno.id)}
          >
            <Icon nome="more" />
          </button>
          {menuAberto && (
            <div className="menu-flutuante" role="menu" ref={showWhole}>
              <button type="button" role="menuitem" disabled={!ativo} onClick={() => acoes.reenviarBoasVindas(aluno)}>
                <Icon nome="mail" tamanho={16} />
                Reenviar boas-vindas
              </button>
              <button type="button" role="menuitem" onClick={() => acoes.abrir('trocar', aluno)}>
                <Icon nome="mail" tamanho={16} />
                Trocar e-mail
              </button>
              <button type="button" role="menuitem" className="perigo" onClick={() => acoes.abrir('excluir', aluno)}>
                <Icon nome="trash" tamanho={16} />
                Excluir definitivamente
              </button>
            </div>
          )}
        </div>
      </div>
    </div>
  );
});
