import { useEffect, useState } from 'react';
import type { AccessRecord } from '../api/backend';
import { api } from '../api/instance';
import {
  DEFAULT_HOME_BLOCKS,
  guideSearchTerm,
  type GuideSearchHit,
  type HistoryEntry,
  type HomeBlock,
  type MaterialSearchHit,
  type ModuleRecord,
} from '../api/study';
import { Icon } from '../frame/Icon';
import { EmptyState, ErrorState, LoadingState } from '../frame/states';
import { useAsyncData } from '../frame/useAsyncData';
import {
  continueEntry,
  greeting,
  materialHitSubtitle,
  moduleBlocks,
  moduleChips,
  moduleFooter,
  resultsHeading,
  shortcuts,
} from './home';
import { MaterialCard } from './MaterialCard';
import { SearchBox } from './SearchBox';
import { barWidth } from './progress';

export const SEARCH_DELAY_MS = 250;

interface SearchResults {
  guias: GuideSearchHit[];
  materiais: MaterialSearchHit[];
}

/**
 * Both searches for the box's text, 250 ms after its last change. Every change
 * starts over, so only the search of the current text can show its answer.
 */
function useHomeSearch(texto: string) {
  const [resultados, setResultados] = useState<SearchResults | null>(null);
  const [ocupado, setOcupado] = useState(false);

  useEffect(() => {
    // cleared by the next change of the text, and on leaving the screen
    let wanted = true;
    const termo = guideSearchTerm(texto);
    if (termo === null) {
      setResultados(null);
      setOcupado(false);
      return;
    }
    setOcupado(true);
    const timer = window.setTimeout(() => {
      void Promise.all([
        api.buscar(termo).catch((): GuideSearchHit[] => []),
        api.buscarMateriais(termo).catch((): MaterialSearchHit[] => []),
      ]).then(([guias, materiais]) => {
        if (!wanted) return;
        setResultados({ guias, materiais });
        setOcupado(false);
      });
    }, SEARCH_DELAY_MS);
    return () => {
      window.clearTimeout(timer);
      wanted = false;
    };
  }, [texto]);

  return { resultados, ocupado };
}

export function HomeScreen({ acesso }: { acesso: AccessRecord }) {
  const [texto, setTexto] = useState('');
  const { resultados, ocupado } = useHomeSearch(texto);
  const setores = useAsyncData(() => api.setores(), []);
  const grupos = useAsyncData(() => api.grupos().catch(() => DEFAULT_HOME_BLOCKS.map((b) => ({ ...b }))), []);
  const historico = useAsyncData(() => api.historico(), []);

  return (
    <div className="pagina pagina-inicio">
      <div className="pagina-topo">
        <h1>{greeting(acesso.nome)}</h1>
        <p>Qual defeito está na sua bancada?</p>
      </div>

      <SearchBox
        rotulo="Buscar defeito ou material"
        placeholder="Ex.: não carrega, esquema A12, boot G9…"
        texto={texto}
        aoMudar={setTexto}
      />

      {resultados ? (
        <SearchResultsSection resultados={resultados} ocupado={ocupado} />
      ) : (
        <>
          <ContinueCard historico={historico.carregando || historico.erro ? null : historico.dados} />
          {setores.carregando ? (
            <LoadingState texto="Carregando módulos…" />
          ) : setores.erro ? (
            <ErrorState texto={setores.erro} tentarDeNovo={setores.recarregar} />
          ) : (
            setores.dados &&
            grupos.dados &&
            !grupos.carregando && <ModuleBlocks setores={setores.dados} grupos={grupos.dados} />
          )}
        </>
      )}
    </div>
  );
}

function SearchResultsSection({ resultados, ocupado }: { resultados: SearchResults; ocupado: boolean }) {
  const { guias, materiais } = resultados;
  const total = guias.length + materiais.length;
  return (
    <section className="secao">
      <h2 className="secao-titulo">{ocupado ? 'Buscando…' : resultsHeading(total)}</h2>
      {!ocupado && total === 0 && (
        <EmptyState
          icone="search"
          titulo="Nada encontrado"
          texto="Tente outra palavra: o sintoma, o modelo do aparelho ou o nome do material."
        />
      )}
      {materiais.length > 0 && (
        <div className="grade-materiais grade-resultados">
          {materiais.map((m) => (
            <MaterialCard key={m.id} m={m} subtitulo={materialHitSubtitle(m)} />
          ))}
        </div>
      )}
      <div className="lista">
        {guias.map((g) => (
          <a key={g.id} className="item-lista" href={`#/guia/${g.id}`}>
            <div className="item-lista-texto">
              <strong>{g.titulo}</strong>
              <span>
                {g.setor_nome} · {g.defeito}
              </span>
            </div>
            <Icon nome="next" />
          </a>
        ))}
      </div>
    </section>
  );
}

function ContinueCard({ historico }: { historico: HistoryEntry[] | null }) {
  const entrada = continueEntry(historico);
  if (!entrada) return null;
  return (
    <a className="continuar" href={`#/guia/${entrada.guia_id}`}>
      <div className="continuar-icone">
        <Icon nome="history" tamanho={22} />
      </div>
      <div className="continuar-texto">
        <span className="rotulo">Continuar de onde parou</span>
        <strong>{entrada.titulo}</strong>
        <div className="barra" aria-label={`${entrada.passos_feitos} de ${entrada.total_passos} passos`}>
          <div style={{ width: barWidth(entrada.passos_feitos, entrada.total_passos) }} />
        </div>
      </div>
      <Icon nome="next" />
    </a>
  );
}

/** The defect shortcuts, then one block of module cards per home block, then the modules of none. */
export function ModuleBlocks({ setores, grupos }: { setores: ModuleRecord[]; grupos: HomeBlock[] }) {
  if (setores.length === 0) return null;
  const atalhos = shortcuts(setores);
  return (
    <>
      {atalhos.length > 0 && (
        <section className="secao">
          <h2 className="grupo-topo">
            <span>Atalhos por defeito</span>
            <small>Leva direto ao módulo certo</small>
          </h2>
          <div className="atalhos">
            {atalhos.map((s) => (
              <a key={s.id} className="atalho" href={`#/setor/${s.id}`}>
                <strong>{s.atalho}</strong>
                <span>→ {s.nome}</span>
              </a>
            ))}
          </div>
        </section>
      )}
      {moduleBlocks(setores, grupos).map((bloco) => (
        <section key={bloco.id} className="secao">
          <h2 className="grupo-topo">
            <span>{bloco.titulo}</span>
            {bloco.subtitulo && <small>{bloco.subtitulo}</small>}
          </h2>
          <div className="grade-modulos">
            {bloco.setores.map((s) => (
              <ModuleCard key={s.id} setor={s} />
            ))}
          </div>
        </section>
      ))}
    </>
  );
}

function ModuleCard({ setor }: { setor: ModuleRecord }) {
  const chips = moduleChips(setor);
  return (
    <a className="cartao-modulo" href={`#/setor/${setor.id}`}>
      {setor.etiqueta && <span className="etiqueta-modulo">{setor.etiqueta}</span>}
      <strong>{setor.nome}</strong>
      {chips.length > 0 && (
        <div className="marcas">
          {chips.map((c) => (
            <span key={c} className="marca">
              {c}
            </span>
          ))}
        </div>
      )}
      <div className="cartao-modulo-rodape">{moduleFooter(setor)}</div>
    </a>
  );
}
