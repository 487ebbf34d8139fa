import { api } from '../api/instance';
import { formatWhen } from '../frame/format';
import { Icon } from '../frame/Icon';
import { EmptyState, ErrorState, LoadingState } from '../frame/states';
import { useAsyncData } from '../frame/useAsyncData';
import { roundedPercent } from './progress';

export function HistoryScreen() {
  const { dados, erro, carregando, recarregar } = useAsyncData(() => api.historico(), []);
  return (
    <div className="pagina">
      <div className="pagina-topo">
        <h1>Histórico</h1>
        <p>Guias que você abriu recentemente.</p>
      </div>
      {carregando ? (
        <LoadingState texto="Carregando seu histórico…" />
      ) : erro ? (
        <ErrorState texto={erro} tentarDeNovo={recarregar} />
      ) : dados && dados.length === 0 ? (
        <EmptyState icone="history" titulo="Nenhum guia aberto ainda" texto="Os guias que você abrir aparecem aqui.">
          <a className="btn btn-sec" href="#/inicio">
            Ver setores
          </a>
        </EmptyState>
      ) : (
        <div className="lista">
          {(dados ?? []).map((e, i) => {
            const pct = roundedPercent(e.passos_feitos, e.total_passos);
            return (
              <a key={`${i}:${e.guia_id}`} className="item-lista" href={`#/guia/${e.guia_id}`}>
                <div className="item-lista-texto">
                  <strong>{e.titulo}</strong>
                  <span>
                    {e.setor_nome} · {formatWhen(e.visto_em)}
                  </span>
                  <div className="barra barra-fina">
                    <div style={{ width: `${pct}%` }} />
                  </div>
                </div>
                <span className={pct === 100 ? 'selo selo-ok' : 'selo'}>
                  {pct === 100 ? 'Concluído' : `${e.passos_feitos}/${e.total_passos}`}
                </span>
                <Icon nome="next" />
              </a>
            );
          })}
        </div>
      )}
    </div>
  );
}
