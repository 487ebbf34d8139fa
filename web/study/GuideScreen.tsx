import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { api } from '../api/instance';
import type { GuideRecord, GuideStep } from '../api/study';
import { Icon } from '../frame/Icon';
import { goBack, navigate } from '../frame/router';
import { ErrorState, LoadingState } from '../frame/states';
import { useAsyncData } from '../frame/useAsyncData';
import { barWidth, guideProgress, withMark } from './progress';
import { StepImageViewer } from './StepImageViewer';

export const MARK_FAILED_TEXT = 'Não foi possível salvar o progresso. Verifique sua internet.';

interface OpenImage {
  path: string;
  titulo: string;
}

export function GuideScreen({ id }: { id: string }) {
  const { dados: guia, setDados, erro, carregando, recarregar } = useAsyncData(() => api.guia(id), [id]);
  const [imagem, setImagem] = useState<OpenImage | null>(null);
  const [erroMarca, setErroMarca] = useState<string | null>(null);
  // Another guide starts without an open picture or an error line.
  const [estadoDoGuia, setEstadoDoGuia] = useState(id);
  if (estadoDoGuia !== id) {
    setEstadoDoGuia(id);
    setImagem(null);
    setErroMarca(null);
  }

  // The visit of this guide: it ends when another guide's id comes, and a
  // mark's late failure then concerns a guide no longer on screen.
  const visita = useRef({ vigente: true });
  useLayoutEffect(() => {
    const atual = { vigente: true };
    visita.current = atual;
    return () => {
      atual.vigente = false;
    };
  }, [id]);

  // Shown at once, saved at once, taken back when saving fails. Each click
  // sends its own request; a failure restores what was shown at its click,
  // as long as the student is still on that guide.
  const alternar = useCallback(
    (passo: GuideStep) => {
      if (!guia) return;
      const feito = !guia.concluidos.includes(passo.id);
      const antes = guia;
      const daVisita = visita.current;
      setDados(withMark(guia, passo.id, feito));
      setErroMarca(null);
      api.marcarPasso(passo.id, feito).catch(() => {
        if (!daVisita.vigente) return;
        setDados(antes);
        setErroMarca(MARK_FAILED_TEXT);
      });
    },
    [guia, setDados],
  );
  const fecharImagem = useCallback(() => setImagem(null), []);

  if (carregando) {
    return (
      <div className="pagina">
        <LoadingState texto="Abrindo guia…" />
      </div>
    );
  }
  if (erro || !guia) {
    return (
      <div className="pagina">
        <ErrorState texto={erro ?? 'Guia não encontrado.'} tentarDeNovo={recarregar} />
      </div>
    );
  }
  return (
    <div className="pagina pagina-guia">
      <GuideView guia={guia} erroMarca={erroMarca} alternar={alternar} abrirImagem={setImagem} />
      {imagem && <StepImageViewer path={imagem.path} titulo={imagem.titulo} aoFechar={fecharImagem} />}
    </div>
  );
}

function GuideView({
  guia,
  erroMarca,
  alternar,
  abrirImagem,
}: {
  guia: GuideRecord;
  erroMarca: string | null;
  alternar: (passo: GuideStep) => void;
  abrirImagem: (imagem: OpenImage) => void;
}) {
  const { feitos, total, atual, tudoFeito } = guideProgress(guia);
  const concluidos = new Set(guia.concluidos);
  return (
    <>
      <button type="button" className="btn-voltar" onClick={() => goBack(`/setor/${guia.setor_id}`)}>
        <Icon nome="back" tamanho={18} />
        {guia.setor_nome || 'Voltar'}
      </button>

      <div className="guia-topo">
        <span className="etiqueta">{guia.setor_nome}</span>
        <h1>{guia.titulo}</h1>
        <div className="progresso-guia">
          <div className="barra">
            <div style={{ width: barWidth(feitos, total) }} />
          </div>
          <span>
            {feitos}/{total} passos
          </span>
        </div>
      </div>

      <section className="bloco bloco-defeito">
        <h2>
          <Icon nome="alert" tamanho={18} />
          Defeito
        </h2>
        <p>{guia.defeito}</p>
      </section>

      {guia.significado && (
        <section className="bloco">
          <h2>
            <Icon nome="info" tamanho={18} />O que significa
          </h2>
          <p>{guia.significado}</p>
        </section>
      )}

      {guia.verificacoes.length > 0 && (
        <section className="bloco">
          <h2>
            <Icon nome="list" tamanho={18} />
            Possíveis verificações
          </h2>
          <ul className="verificacoes">
            {guia.verificacoes.map((v, i) => (
              <li key={i}>{v}</li>
            ))}
          </ul>
        </section>
      )}

      <section className="bloco-passos">
        <h2 className="secao-titulo">Passo a passo</h2>
        {erroMarca && (
          <div className="alerta alerta-erro" role="alert">
            {erroMarca}
          </div>
        )}
        <ol className="passos">
          {guia.passos.map((p) => {
            const feito = concluidos.has(p.id);
            const eAtual = atual?.id === p.id;
            return (
              <li key={p.id} className={`passo${feito ? ' feito' : ''}${eAtual ? ' atual' : ''}`}>
                <button
                  type="button"
                  className="passo-marcador"
                  aria-pressed={feito}
                  aria-label={`${feito ? 'Desmarcar' : 'Marcar'} passo ${p.ordem}: ${p.titulo}`}
                  onClick={() => alternar(p)}
                >
                  {feito ? <Icon nome="check" tamanho={18} /> : p.ordem}
                </button>
                <div className="passo-corpo">
                  <h3>{p.titulo}</h3>
                  {p.descricao && <p>{p.descricao}</p>}
                  {p.dica && (
                    <div className="passo-dica">
                      <Icon nome="lightbulb" tamanho={16} />
                      <span>{p.dica}</span>
                    </div>
                  )}
                  {p.imagem_path && (
                    <button
                      type="button"
                      className="btn btn-sec btn-peq"
                      onClick={() => abrirImagem({ path: p.imagem_path!, titulo: p.titulo })}
                    >
                      Ver imagem
                    </button>
                  )}
                  {eAtual && (
                    <button type="button" className="btn btn-pri btn-peq" onClick={() => alternar(p)}>
                      <Icon nome="check" tamanho={16} />
                      Feito, próximo passo
                    </button>
                  )}
                </div>
              </li>
            );
          })}
        </ol>
      </section>

      {(guia.proximo_texto || tudoFeito) && (
        <section className={`bloco bloco-proximo${tudoFeito ? ' destaque' : ''}`}>
          <h2>
            <Icon nome="next" tamanho={18} />
            Não resolveu?
          </h2>
          {guia.proximo_texto && <p>{guia.proximo_texto}</p>}
          {guia.proximo_guia_id && (
            <button type="button" className="btn btn-pri" onClick={() => navigate(`/guia/${guia.proximo_guia_id}`)}>
              Ir para o próximo guia
              <Icon nome="next" tamanho={18} />
            </button>
          )}
        </section>
      )}
    </>
  );
}
