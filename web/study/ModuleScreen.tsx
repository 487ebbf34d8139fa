import { useState } from 'react';
import { api } from '../api/instance';
import type { GuideSummary, MaterialRecord, ModuleRecord } from '../api/study';
import { Icon } from '../frame/Icon';
import { goBack } from '../frame/router';
import { EmptyState, ErrorState, LoadingState } from '../frame/states';
import { useAsyncData } from '../frame/useAsyncData';
import { MaterialCard } from './MaterialCard';
import { FILTER_BOX_THRESHOLD, guideNumber, materialSections } from './module';
import { SearchBox } from './SearchBox';

interface ModuleContent {
  modulo: ModuleRecord | null;
  guias: GuideSummary[];
  materiais: MaterialRecord[];
}

async function loadModule(id: string): Promise<ModuleContent> {
  const [setores, guias, materiais] = await Promise.all([
    api.setores(),
    api.guiasDoSetor(id),
    api.materiaisDoSetor(id),
  ]);
  return {
    modulo: setores.find((s) => String(s.id) === id) ?? null,
    guias,
    materiais: materiais.filter((m) => m.publicado),
  };
}

export function ModuleScreen({ id }: { id: string }) {
  const [filtro, setFiltro] = useState('');
  // Another module starts with an empty filter.
  const [filtroDoModulo, setFiltroDoModulo] = useState(id);
  if (filtroDoModulo !== id) {
    setFiltroDoModulo(id);
    setFiltro('');
  }
  const { dados, erro, carregando, recarregar } = useAsyncData(() => loadModule(id), [id]);

  return (
    <div className="pagina">
      <button type="button" className="btn-voltar" onClick={() => goBack()}>
        <Icon nome="back" tamanho={18} />
        Módulos
      </button>
      {carregando && <LoadingState />}
      {!carregando && erro && <ErrorState texto={erro} tentarDeNovo={recarregar} />}
      {dados && !erro && <ModuleContentView conteudo={dados} filtro={filtro} setFiltro={setFiltro} />}
    </div>
  );
}

function ModuleContentView({
  conteudo: { modulo, guias, materiais },
  filtro,
  setFiltro,
}: {
  conteudo: ModuleContent;
  filtro: string;
  setFiltro: (texto: string) => void;
}) {
  const secoes = materialSections(filtro, materiais);
  const nome = modulo?.nome ?? 'Módulo';
  return (
    <>
      <div className="pagina-topo com-icone">
        <div className="topo-icone">
          <Icon nome={modulo?.icone || 'chip'} tamanho={26} />
        </div>
        <div>
          <h1>{nome}</h1>
          {modulo?.descricao && <p>{modulo.descricao}</p>}
        </div>
      </div>

      {guias.length === 0 && materiais.length === 0 && (
        <EmptyState
          icone="list"
          titulo="Conteúdo em preparação"
          texto="Os materiais deste módulo serão publicados em breve."
        />
      )}

      {materiais.length > FILTER_BOX_THRESHOLD && (
        <SearchBox
          rotulo="Buscar neste módulo"
          placeholder={`Buscar em ${modulo?.nome ?? 'módulo'}… (ex.: A12, G9, boot)`}
          texto={filtro}
          aoMudar={setFiltro}
        />
      )}

      {filtro !== '' && secoes.length === 0 && (
        <EmptyState icone="search" titulo="Nada encontrado" texto="Tente o modelo do aparelho ou outra palavra." />
      )}

      {secoes.map((secao, i) => (
        <section key={`${i}:${secao.titulo}`} className="secao">
          <h2 className="secao-titulo">
            {secao.titulo}
            {secao.contagem !== null && <span className="secao-contagem">{secao.contagem}</span>}
          </h2>
          <div className="grade-materiais">
            {secao.itens.map((m) => (
              <MaterialCard key={m.id} m={m} />
            ))}
          </div>
        </section>
      ))}

      {guias.length > 0 && filtro === '' && (
        <section className="secao">
          <h2 className="secao-titulo">Guias passo a passo</h2>
          <div className="lista">
            {guias.map((g, i) => (
              <a key={g.id} className="item-lista" href={`#/guia/${g.id}`}>
                <span className="item-numero">{guideNumber(i + 1)}</span>
                <div className="item-lista-texto">
                  <strong>{g.titulo}</strong>
                  <span>{g.defeito}</span>
                </div>
                <Icon nome="next" />
              </a>
            ))}
          </div>
        </section>
      )}
    </>
  );
}
