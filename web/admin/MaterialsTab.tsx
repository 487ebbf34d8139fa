import { useCallback, useEffect, useMemo, useState, type DragEvent, type ReactNode } from 'react';
import type { HomeBlockDraft, MaterialChanges, ModuleForm, UploadFile } from '../api/contentAdmin';
import { filterBySearchWords, groupBySection, KIND_ICONS } from '../api/helpers';
import { api } from '../api/instance';
import { DEFAULT_HOME_BLOCKS, type MaterialRecord, type ModuleRecord } from '../api/study';
import { Icon } from '../frame/Icon';
import { openExternalLink } from '../frame/links';
import { Modal } from '../frame/Modal';
import { ErrorState, LoadingState } from '../frame/states';
import { useAsyncData } from '../frame/useAsyncData';
import { EditMaterialDialog } from './EditMaterialDialog';
import { materialDetails, moveWithinSection, plural, sectionsOf } from './MaterialsTab.helpers';
import { DeleteModuleDialog } from './DeleteModuleDialog';
import { HomeBlocksDialog } from './HomeBlocksDialog';
import { ModuleDialog } from './ModuleDialog';
import { ModuleOrderDialog } from './ModuleOrderDialog';
import { applySectionChanges, SectionsDialog, type SectionChanges } from './SectionsDialog';
import { AdminNotice, useAdminActions } from './runAdminAction';
import { UploadDialog } from './UploadDialog';

export const ADMIN_MODULE_STORAGE_KEY = 'orvane.admin.setor';
export const MATERIALS_NOTICE_MS = 5000;
/** Above this many materials the tab offers a filter box. */
const FILTER_FROM = 9;

type Dialogo =
  | { tipo: 'blocos' }
  | { tipo: 'modulo'; modulo?: ModuleRecord }
  | { tipo: 'excluir-modulo'; modulo: ModuleRecord }
  | { tipo: 'ordem-modulos' }
  | { tipo: 'secoes' }
  | { tipo: 'enviar'; arquivos: UploadFile[] | null }
  | { tipo: 'editar'; material: MaterialRecord }
  | { tipo: 'excluir'; material: MaterialRecord };

function storedModule(): string | null {
  try {
    return localStorage.getItem(ADMIN_MODULE_STORAGE_KEY);
  } catch {
    return null;
  }
}

export function MaterialsTab() {
  const [selecionado, setSelecionado] = useState<string | null>(storedModule);
  const [dialogo, setDialogo] = useState<Dialogo | null>(null);
  const [arrastando, setArrastando] = useState(false);
  const [filtro, setFiltro] = useState('');

  const modulos = useAsyncData(() => api.setores(), []);
  const grupos = useAsyncData(() => api.grupos().catch(() => [...DEFAULT_HOME_BLOCKS]), []);
  const materiais = useAsyncData(
    () => (selecionado === null ? Promise.resolve(null) : api.materiaisDoSetor(selecionado)),
    [selecionado],
  );

  const fechar = useCallback(() => setDialogo(null), []);
  const recarregarMateriais = materiais.recarregar;
  const recarregarModulos = modulos.recarregar;
  const recarregarGrupos = grupos.recarregar;
  const { aviso, avisar, ocupado, algumOcupado, executar } = useAdminActions({
    duracaoAviso: MATERIALS_NOTICE_MS,
    aoSucesso: () => {
      setDialogo(null);
      recarregarMateriais();
      recarregarModulos();
      recarregarGrupos();
    },
  });

  // A selection that names no loaded module (nothing stored, a module deleted
  // elsewhere) falls to the first module.
  const listaModulos = modulos.dados;
  useEffect(() => {
    if (listaModulos && listaModulos.length > 0 && !listaModulos.some((m) => m.id === selecionado)) {
      setSelecionado(listaModulos[0].id);
    }
  }, [listaModulos, selecionado]);

  useEffect(() => {
    if (selecionado !== null) {
      try {
        localStorage.setItem(ADMIN_MODULE_STORAGE_KEY, selecionado);
      } catch {
        // the choice is only a convenience
      }
    }
    setFiltro('');
  }, [selecionado]);

  // The chosen chip comes into view, also when the chips arrive or change after it was chosen.
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      document.querySelector('.chip-setor.ativo')?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    });
    return () => cancelAnimationFrame(frame);
  }, [selecionado, listaModulos]);

  const modulo = listaModulos?.find((m) => m.id === selecionado) ?? null;
  const lista = useMemo(() => materiais.dados ?? [], [materiais.dados]);
  const { secoes, contagem } = useMemo(() => sectionsOf(lista), [lista]);
  const mostrados = useMemo(() => filterBySearchWords(filtro, lista), [filtro, lista]);

  const abrirEnvio = (arquivos: UploadFile[] | null = null) => {
    if (modulo) setDialogo({ tipo: 'enviar', arquivos });
  };

  const fecharEnvio = () => {
    setDialogo(null);
    recarregarMateriais();
    recarregarModulos();
  };

  const concluirEnvio = (texto: string) => {
    setDialogo(null);
    avisar({ tipo: 'ok', texto });
    recarregarMateriais();
    recarregarModulos();
  };

  const mover = (m: MaterialRecord, direcao: -1 | 1) => {
    const nova = moveWithinSection(lista, m.id, direcao);
    if (!nova) return;
    materiais.setDados(nova);
    void executar(m.id, () => api.adminReordenarMateriais(nova.map((x) => x.id)), 'Ordem salva.');
  };

  const alternarPublicado = (m: MaterialRecord) =>
    void executar(
      m.id,
      () => api.adminAtualizarMaterial(m.id, { publicado: !m.publicado }),
      m.publicado ? 'Material oculto. Os alunos não veem mais.' : 'Material publicado. Todos os alunos já veem.',
    );

  const salvarMaterial = (m: MaterialRecord, mudancas: MaterialChanges) =>
    void executar(m.id, () => api.adminAtualizarMaterial(m.id, mudancas), 'Material atualizado.');

  const excluirMaterial = (m: MaterialRecord) =>
    void executar(m.id, () => api.adminExcluirMaterial(m), 'Material excluído.');

  const salvarModulo = async (existente: ModuleRecord | undefined, form: ModuleForm) => {
    if (existente) {
      await executar('modulo', () => api.adminAtualizarModulo(existente.id, form), 'Módulo atualizado.');
      return;
    }
    let criado: ModuleRecord | null = null;
    const ok = await executar(
      'modulo',
      async () => {
        criado = await api.adminCriarModulo(form);
      },
      `Módulo “${form.nome.trim()}” criado. Agora adicione os materiais.`,
    );
    const novo = criado as ModuleRecord | null;
    if (!ok || !novo) return;
    modulos.setDados((atual) => (atual && !atual.some((m) => m.id === novo.id) ? [...atual, novo] : atual));
    setSelecionado(novo.id);
  };

  const excluirModulo = (m: ModuleRecord) =>
    void executar('modulo', () => api.adminExcluirModulo(m.id), `Módulo “${m.nome}” excluído.`);

  const salvarGrupos = (rascunhos: HomeBlockDraft[]) =>
    void executar('blocos', () => api.adminSalvarGrupos(rascunhos), 'Blocos salvos. Os alunos já veem a nova organização.');

  const salvarOrdemModulos = (ids: string[]) =>
    void executar('ordem', () => api.adminReordenarModulos(ids), 'Ordem dos módulos salva.');

  const salvarSecoes = (mudancas: SectionChanges) =>
    void executar('secoes', () => applySectionChanges(selecionado, lista, mudancas), 'Seções atualizadas.');

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    if (![...event.dataTransfer.types].includes('Files')) return;
    event.preventDefault();
    setArrastando(true);
  };
  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) setArrastando(false);
  };
  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    // the page never lets the web view open a dropped file in its place
    event.preventDefault();
    setArrastando(false);
    const arquivos = [...event.dataTransfer.files];
    if (arquivos.length > 0) abrirEnvio(arquivos);
  };

  function renderDialogo(): ReactNode {
    if (!dialogo) return null;
    switch (dialogo.tipo) {
      case 'blocos':
        return grupos.dados ? (
          <HomeBlocksDialog
            grupos={grupos.dados}
            modulos={listaModulos ?? []}
            ocupado={ocupado('blocos')}
            aoFechar={fechar}
            aoSalvar={salvarGrupos}
          />
        ) : null;
      case 'modulo':
        return (
          <ModuleDialog
            modulo={dialogo.modulo}
            grupos={grupos.dados ?? DEFAULT_HOME_BLOCKS}
            ocupado={ocupado('modulo')}
            aoFechar={fechar}
            aoSalvar={(form) => void salvarModulo(dialogo.modulo, form)}
          />
        );
      case 'excluir-modulo':
        return (
          <DeleteModuleDialog
            modulo={dialogo.modulo}
            totalMateriais={lista.length}
            ocupado={ocupado('modulo')}
            aoFechar={fechar}
            aoConfirmar={() => excluirModulo(dialogo.modulo)}
          />
        );
      case 'ordem-modulos':
        return listaModulos ? (
          <ModuleOrderDialog modulos={listaModulos} ocupado={ocupado('ordem')} aoFechar={fechar} aoSalvar={salvarOrdemModulos} />
        ) : null;
      case 'secoes':
        return (
          <SectionsDialog
            secoes={secoes}
            contagem={contagem}
            ocupado={ocupado('secoes')}
            aoFechar={fechar}
            aoSalvar={salvarSecoes}
          />
        );
      case 'enviar':
        return modulo ? (
          <UploadDialog
            setorId={modulo.id}
            setorNome={modulo.nome}
            secoes={secoes}
            arquivosIniciais={dialogo.arquivos}
            aoFechar={fecharEnvio}
            aoConcluir={concluirEnvio}
          />
        ) : null;
      case 'editar':
        return (
          <EditMaterialDialog
            material={dialogo.material}
            secoes={secoes}
            ocupado={ocupado(dialogo.material.id)}
            aoFechar={fechar}
            aoSalvar={(mudancas) => salvarMaterial(dialogo.material, mudancas)}
          />
        );
      case 'excluir':
        return (
          <DeleteMaterialDialog
            material={dialogo.material}
            ocupado={ocupado(dialogo.material.id)}
            aoFechar={fechar}
            aoConfirmar={() => excluirMaterial(dialogo.material)}
          />
        );
    }
  }

  const grupoLista = groupBySection(mostrados);
  const comCabecalho = secoes.length > 0;

  return (
    <div
      className={arrastando ? 'materiais-admin arrastando' : 'materiais-admin'}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      <div className="pagina-topo admin-topo">
        <div>
          <h1>Módulos e materiais</h1>
          <p>Crie os módulos e envie PDF, aula curta, imagem ou link. Os alunos abrem dentro do app.</p>
        </div>
        <div className="admin-botoes">
          <button type="button" className="btn btn-sec" onClick={() => setDialogo({ tipo: 'blocos' })}>
            <Icon nome="list" tamanho={18} />
            Blocos da tela inicial
          </button>
          <button type="button" className="btn btn-sec" onClick={() => setDialogo({ tipo: 'modulo' })}>
            <Icon nome="plus" tamanho={18} />
            Novo módulo
          </button>
          <button type="button" className="btn btn-pri" disabled={!modulo} onClick={() => abrirEnvio()}>
            <Icon nome="upload" tamanho={18} />
            Adicionar material
          </button>
        </div>
      </div>

      {listaModulos === null && modulos.carregando && <LoadingState texto="Carregando módulos…" />}
      {modulos.erro && <ErrorState texto={modulos.erro} tentarDeNovo={modulos.recarregar} />}

      {listaModulos && (
        <div className="seletor-linha">
          <div className="seletor-setores" role="tablist" aria-label="Módulo">
            {listaModulos.map((m) => {
              const ativo = m.id === selecionado;
              return (
                <button
                  key={m.id}
                  type="button"
                  role="tab"
                  aria-selected={ativo}
                  className={ativo ? 'chip-setor ativo' : 'chip-setor'}
                  onClick={() => setSelecionado(m.id)}
                >
                  <Icon nome={m.icone ?? ''} tamanho={16} />
                  <span>{m.nome}</span>
                  {m.total_materiais > 0 && <small>{m.total_materiais}</small>}
                </button>
              );
            })}
          </div>
          <button
            type="button"
            className="btn-icone"
            title="Mudar a ordem dos módulos"
            aria-label="Mudar a ordem dos módulos"
            onClick={() => setDialogo({ tipo: 'ordem-modulos' })}
          >
            <Icon nome="list" />
          </button>
        </div>
      )}

      {modulo && (
        <div className="modulo-cabecalho">
          <div className="topo-icone">
            <Icon nome={modulo.icone ?? ''} tamanho={22} />
          </div>
          <div className="modulo-cabecalho-texto">
            <strong>{modulo.nome}</strong>
            <span>
              {modulo.descricao?.trim() ? modulo.descricao : 'Sem descrição'} ·{' '}
              {plural(lista.length, 'material', 'materiais')}
            </span>
          </div>
          <button type="button" className="btn btn-sec btn-peq" onClick={() => setDialogo({ tipo: 'secoes' })}>
            <Icon nome="list" tamanho={16} />
            {secoes.length > 0 ? `Seções (${secoes.length})` : 'Seções'}
          </button>
          <button type="button" className="btn btn-sec btn-peq" onClick={() => setDialogo({ tipo: 'modulo', modulo })}>
            <Icon nome="edit" tamanho={16} />
            Editar módulo
          </button>
          <button
            type="button"
            className="btn-icone perigo"
            aria-label={`Excluir módulo ${modulo.nome}`}
            onClick={() => setDialogo({ tipo: 'excluir-modulo', modulo })}
          >
            <Icon nome="trash" tamanho={18} />
          </button>
        </div>
      )}

      <AdminNotice aviso={aviso} />

      {lista.length >= FILTER_FROM && (
        <div className="busca busca-admin">
          <Icon nome="search" tamanho={20} />
          <input
            type="search"
            aria-label="Filtrar materiais"
            placeholder={`Filtrar em ${modulo?.nome ?? 'módulo'}…`}
            value={filtro}
            onChange={(e) => setFiltro(e.target.value)}
          />
        </div>
      )}

      {modulo && materiais.dados === null && materiais.carregando && <LoadingState texto="Carregando materiais…" />}
      {modulo && materiais.erro && <ErrorState texto={materiais.erro} tentarDeNovo={materiais.recarregar} />}

      {modulo && materiais.dados !== null && lista.length === 0 && (
        <div
          className="zona-envio"
          role="button"
          tabIndex={0}
          onClick={() => abrirEnvio()}
          onKeyDown={(e) => {
            if (e.key === 'Enter') abrirEnvio();
          }}
        >
          <Icon nome="upload" tamanho={30} />
          <strong>Nenhum material em “{modulo.nome}”</strong>
          <span>Arraste PDFs, vídeos ou imagens para cá, ou clique para escolher.</span>
        </div>
      )}

      {mostrados.length === 0 && filtro !== '' && <p className="texto-suave">Nada encontrado para “{filtro}”.</p>}

      {grupoLista.map((grupo) => (
        <section key={grupo.secao ?? ''} className="grupo-materiais">
          {(grupo.secao !== null || comCabecalho) && (
            <h3 className="secao-material">
              {grupo.secao ?? 'Geral'} <small>{grupo.itens.length}</small>
              {grupo.secao !== null && (
                <button
                  type="button"
                  className="btn-icone btn-icone-peq"
                  title="Renomear, reordenar ou remover seções"
                  aria-label={`Editar seção ${grupo.secao}`}
                  onClick={() => setDialogo({ tipo: 'secoes' })}
                >
                  <Icon nome="edit" tamanho={14} />
                </button>
              )}
            </h3>
          )}
          <div className="lista-materiais">
            {grupo.itens.map((m, i) => (
              <MaterialRow
                key={m.id}
                material={m}
                primeiro={i === 0}
                ultimo={i === grupo.itens.length - 1}
                moverBloqueado={algumOcupado || filtro !== ''}
                ocupado={ocupado(m.id)}
                aoMover={(d) => mover(m, d)}
                aoAlternar={() => alternarPublicado(m)}
                aoEditar={() => setDialogo({ tipo: 'editar', material: m })}
                aoExcluir={() => setDialogo({ tipo: 'excluir', material: m })}
              />
            ))}
          </div>
        </section>
      ))}

      {arrastando && (
        <div className="soltar-aqui" aria-hidden="true">
          <Icon nome="upload" tamanho={36} />
          <span>Solte para enviar em “{modulo?.nome ?? ''}”</span>
        </div>
      )}

      {renderDialogo()}
    </div>
  );
}

interface MaterialRowProps {
  material: MaterialRecord;
  primeiro: boolean;
  ultimo: boolean;
  moverBloqueado: boolean;
  ocupado: boolean;
  aoMover(direcao: -1 | 1): void;
  aoAlternar(): void;
  aoEditar(): void;
  aoExcluir(): void;
}

function MaterialRow({ material: m, primeiro, ultimo, moverBloqueado, ocupado, aoMover, aoAlternar, aoEditar, aoExcluir }: MaterialRowProps) {
  const icone = Object.hasOwn(KIND_ICONS, m.tipo) ? KIND_ICONS[m.tipo] : '';
  return (
    <div className={m.publicado ? 'linha-material' : 'linha-material rascunho'}>
      <div className="ordem-botoes">
        <button
          type="button"
          className="btn-icone"
          aria-label={`Subir ${m.titulo}`}
          disabled={primeiro || moverBloqueado}
          onClick={() => aoMover(-1)}
        >
          <Icon nome="up" tamanho={16} />
        </button>
        <button
          type="button"
          className="btn-icone"
          aria-label={`Descer ${m.titulo}`}
          disabled={ultimo || moverBloqueado}
          onClick={() => aoMover(1)}
        >
          <Icon nome="down" tamanho={16} />
        </button>
      </div>
      <div className={`cartao-material-icone icone-${m.tipo}`}>
        <Icon nome={icone} tamanho={22} />
      </div>
      <div className="linha-material-texto">
        <strong>{m.titulo}</strong>
        {m.descricao && <span>{m.descricao}</span>}
        <small>{materialDetails(m)}</small>
      </div>
      <span className={m.publicado ? 'status status-ativo' : 'status status-inativo'}>
        {m.publicado ? 'Publicado' : 'Oculto'}
      </span>
      <div className="linha-material-acoes">
        {m.tipo === 'link' ? (
          <button type="button" className="btn btn-sec btn-peq" onClick={() => void openExternalLink(m.link_url ?? '')}>
            <Icon nome="external" tamanho={16} />
            Abrir
          </button>
        ) : (
          <a className="btn btn-sec btn-peq" href={`#/material/${m.id}`}>
            <Icon nome="eye" tamanho={16} />
            Abrir
          </a>
        )}
        <button type="button" className="btn btn-sec btn-peq" disabled={ocupado} onClick={aoAlternar}>
          <Icon nome={m.publicado ? 'eyeoff' : 'check'} tamanho={16} />
          {m.publicado ? 'Ocultar' : 'Publicar'}
        </button>
        <button type="button" className="btn-icone" aria-label={`Editar ${m.titulo}`} onClick={aoEditar}>
          <Icon nome="edit" tamanho={18} />
        </button>
        <button type="button" className="btn-icone perigo" aria-label={`Excluir ${m.titulo}`} onClick={aoExcluir}>
          <Icon nome="trash" tamanho={18} />
        </button>
      </div>
    </div>
  );
}

function DeleteMaterialDialog({
  material,
  ocupado,
  aoFechar,
  aoConfirmar,
}: {
  material: MaterialRecord;
  ocupado: boolean;
  aoFechar(): void;
  aoConfirmar(): void;
}) {
  return (
    <Modal titulo="Excluir material" aoFechar={aoFechar}>
      <div className="form">
        <p>
          <strong>{material.titulo}</strong> sai do app de todos os alunos
          {material.tipo === 'link' ? '' : ' e o arquivo é apagado do servidor'}.
        </p>
        <p className="texto-suave">
          Se for só esconder por um tempo, use <strong>Ocultar</strong>.
        </p>
        <div className="form-botoes">
          <button type="button" className="btn btn-sec" onClick={aoFechar}>
            Cancelar
          </button>
          <button type="button" className="btn btn-perigo" disabled={ocupado} onClick={aoConfirmar}>
            {ocupado ? 'Excluindo…' : 'Excluir'}
          </button>
        </div>
      </div>
    </Modal>
  );
}
