import { useEffect, useState, type DragEvent } from 'react';
import { groupBySection } from '../api/helpers';
import { Icon } from '../frame/Icon';
import { ErrorState, LoadingState } from '../frame/states';
import { MaterialRow } from './MaterialRow';
import { plural } from './MaterialsTab.helpers';
import { MaterialsTabDialog } from './MaterialsTabDialog';
import { AdminNotice } from './runAdminAction';
import { useMaterialsTab } from './useMaterialsTab';

export { ADMIN_MODULE_STORAGE_KEY, MATERIALS_NOTICE_MS } from './useMaterialsTab';

/** Above this many materials the tab offers a filter box. */
const FILTER_FROM = 9;

export function MaterialsTab() {
  const tab = useMaterialsTab();
  const { modules, materials, chosenModule } = tab;
  const moduleList = modules.dados;
  const [dragging, setDragging] = useState(false);

  // The chosen chip comes into view, also when the chips arrive or change after it was chosen.
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      document.querySelector('.chip-setor.ativo')?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
    });
    return () => cancelAnimationFrame(frame);
  }, [tab.chosen, moduleList]);

  const onDragOver = (event: DragEvent<HTMLDivElement>) => {
    if (![...event.dataTransfer.types].includes('Files')) return;
    event.preventDefault();
    setDragging(true);
  };
  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    if (event.target === event.currentTarget) setDragging(false);
  };
  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    // the page never lets the web view open a dropped file in its place
    event.preventDefault();
    setDragging(false);
    const files = [...event.dataTransfer.files];
    if (files.length > 0) tab.openUpload(files);
  };

  const groups = groupBySection(tab.shown);
  const withHeadings = tab.sections.length > 0;

  return (
    <div
      className={dragging ? 'materiais-admin arrastando' : 'materiais-admin'}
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
          <button type="button" className="btn btn-sec" onClick={() => tab.openDialog({ tipo: 'blocos' })}>
            <Icon nome="list" tamanho={18} />
            Blocos da tela inicial
          </button>
          <button type="button" className="btn btn-sec" onClick={() => tab.openDialog({ tipo: 'modulo' })}>
            <Icon nome="plus" tamanho={18} />
            Novo módulo
          </button>
          <button type="button" className="btn btn-pri" disabled={!chosenModule} onClick={() => tab.openUpload()}>
            <Icon nome="upload" tamanho={18} />
            Adicionar material
          </button>
        </div>
      </div>

      {moduleList === null && modules.carregando && <LoadingState texto="Carregando módulos…" />}
      {modules.erro && <ErrorState texto={modules.erro} tentarDeNovo={modules.recarregar} />}

      {moduleList && (
        <div className="seletor-linha">
          <div className="seletor-setores" role="tablist" aria-label="Módulo">
            {moduleList.map((m) => {
              const ativo = m.id === tab.chosen;
              return (
                <button
                  key={m.id}
                  type="button"
                  role="tab"
                  aria-selected={ativo}
                  className={ativo ? 'chip-setor ativo' : 'chip-setor'}
                  onClick={() => tab.choose(m.id)}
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
            onClick={() => tab.openDialog({ tipo: 'ordem-modulos' })}
          >
            <Icon nome="list" />
          </button>
        </div>
      )}

      {chosenModule && (
        <div className="modulo-cabecalho">
          <div className="topo-icone">
            <Icon nome={chosenModule.icone ?? ''} tamanho={22} />
          </div>
          <div className="modulo-cabecalho-texto">
            <strong>{chosenModule.nome}</strong>
            <span>
              {chosenModule.descricao?.trim() ? chosenModule.descricao : 'Sem descrição'} ·{' '}
              {plural(tab.list.length, 'material', 'materiais')}
            </span>
          </div>
          <button type="button" className="btn btn-sec btn-peq" onClick={() => tab.openDialog({ tipo: 'secoes' })}>
            <Icon nome="list" tamanho={16} />
            {tab.sections.length > 0 ? `Seções (${tab.sections.length})` : 'Seções'}
          </button>
          <button
            type="button"
            className="btn btn-sec btn-peq"
            onClick={() => tab.openDialog({ tipo: 'modulo', modulo: chosenModule })}
          >
            <Icon nome="edit" tamanho={16} />
            Editar módulo
          </button>
          <button
            type="button"
            className="btn-icone perigo"
            aria-label={`Excluir módulo ${chosenModule.nome}`}
            onClick={() => tab.openDialog({ tipo: 'excluir-modulo', modulo: chosenModule })}
          >
            <Icon nome="trash" tamanho={18} />
          </button>
        </div>
      )}

      <AdminNotice aviso={tab.notice} sobreDialogo={tab.dialog !== null} />

      {tab.list.length >= FILTER_FROM && (
        <div className="busca busca-admin">
          <Icon nome="search" tamanho={20} />
          <input
            type="search"
            aria-label="Filtrar materiais"
            placeholder={`Filtrar em ${chosenModule?.nome ?? 'módulo'}…`}
            value={tab.filter}
            onChange={(e) => tab.setFilter(e.target.value)}
          />
        </div>
      )}

      {chosenModule && materials.dados === null && materials.carregando && (
        <LoadingState texto="Carregando materiais…" />
      )}
      {chosenModule && materials.erro && <ErrorState texto={materials.erro} tentarDeNovo={materials.recarregar} />}

      {chosenModule && materials.dados !== null && tab.list.length === 0 && (
        <div
          className="zona-envio"
          role="button"
          tabIndex={0}
          onClick={() => tab.openUpload()}
          onKeyDown={(e) => {
            if (e.key === 'Enter') tab.openUpload();
          }}
        >
          <Icon nome="upload" tamanho={30} />
          <strong>Nenhum material em “{chosenModule.nome}”</strong>
          <span>Arraste PDFs, vídeos ou imagens para cá, ou clique para escolher.</span>
        </div>
      )}

      {tab.shown.length === 0 && tab.filter !== '' && <p className="texto-suave">Nada encontrado para “{tab.filter}”.</p>}

      {groups.map((group) => (
        <section key={group.secao ?? ''} className="grupo-materiais">
          {(group.secao !== null || withHeadings) && (
            <h3 className="secao-material">
              {group.secao ?? 'Geral'} <small>{group.itens.length}</small>
              {group.secao !== null && (
                <button
                  type="button"
                  className="btn-icone btn-icone-peq"
                  title="Renomear, reordenar ou remover seções"
                  aria-label={`Editar seção ${group.secao}`}
                  onClick={() => tab.openDialog({ tipo: 'secoes' })}
                >
                  <Icon nome="edit" tamanho={14} />
                </button>
              )}
            </h3>
          )}
          <div className="lista-materiais">
            {group.itens.map((m, i) => (
              <MaterialRow
                key={m.id}
                material={m}
                primeiro={i === 0}
                ultimo={i === group.itens.length - 1}
                moverBloqueado={tab.anyBusy || tab.filter !== ''}
                ocupado={tab.busy(m.id)}
                aoMover={(d) => tab.move(m, d)}
                aoAlternar={() => tab.togglePublished(m)}
                aoEditar={() => tab.openDialog({ tipo: 'editar', material: m })}
                aoExcluir={() => tab.openDialog({ tipo: 'excluir', material: m })}
              />
            ))}
          </div>
        </section>
      ))}

      {dragging && (
        <div className="soltar-aqui" aria-hidden="true">
          <Icon nome="upload" tamanho={36} />
          <span>Solte para enviar em “{chosenModule?.nome ?? ''}”</span>
        </div>
      )}

      <MaterialsTabDialog tab={tab} />
    </div>
  );
}
