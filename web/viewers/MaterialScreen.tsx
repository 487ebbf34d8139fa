import { useCallback } from 'react';
import { KIND_ICONS, KIND_LABELS, type MaterialKind } from '../api/helpers';
import { api } from '../api/instance';
import type { MaterialAddress } from '../api/study';
import { Icon } from '../frame/Icon';
import { openExternalLink } from '../frame/links';
import { goBack } from '../frame/router';
import { ErrorState, LoadingState } from '../frame/states';
import { useAsyncData } from '../frame/useAsyncData';
import { ImageViewer } from './ImageViewer';
import { PdfViewer } from './PdfViewer';
import { VideoPlayer } from './VideoPlayer';

function KindBadge({ tipo }: { tipo: string }) {
  const known = Object.hasOwn(KIND_LABELS, tipo);
  return (
    <span className={`selo-tipo selo-${tipo}`}>
      <Icon nome={known ? KIND_ICONS[tipo as MaterialKind] : ''} tamanho={14} />
      {known ? KIND_LABELS[tipo as MaterialKind] : null}
    </span>
  );
}

function MaterialView({ endereco, renovarUrl }: { endereco: MaterialAddress; renovarUrl: () => Promise<string> }) {
  switch (endereco.tipo as string) {
    case 'pdf':
      return <PdfViewer url={endereco.url} />;
    case 'video':
      return <VideoPlayer url={endereco.url} renovarUrl={renovarUrl} />;
    case 'imagem':
      return <ImageViewer url={endereco.url} />;
    case 'link':
      return (
        <div className="estado">
          <Icon nome="external" tamanho={28} />
          <span>Este material abre no navegador.</span>
          <button type="button" className="btn btn-pri" onClick={() => void openExternalLink(endereco.url).catch(() => {})}>
            <Icon nome="external" tamanho={16} />
            Abrir link
          </button>
        </div>
      );
    default:
      return (
        <div className="estado">
          <Icon nome="alert" tamanho={28} />
          <strong>Atualize o Orvane Dezi</strong>
          <span>Este material precisa da versão mais nova do app. Instale a atualização e abra de novo.</span>
        </div>
      );
  }
}

function MaterialContent({ id }: { id: string }) {
  const { dados, erro, carregando, recarregar } = useAsyncData(() => api.materialUrl(id), [id]);
  const renovarUrl = useCallback(async () => (await api.materialUrl(id)).url, [id]);
  return (
    <div className="pagina pagina-material">
      <div className="material-topo">
        <button type="button" className="btn-voltar" onClick={() => goBack()}>
          <Icon nome="back" tamanho={18} />
          Voltar
        </button>
        {dados && (
          <div className="material-titulo">
            <KindBadge tipo={dados.tipo} />
            <h1>{dados.titulo}</h1>
          </div>
        )}
      </div>
      {carregando && <LoadingState texto="Preparando o material…" />}
      {erro && <ErrorState texto={erro} tentarDeNovo={recarregar} />}
      {dados && <MaterialView key={dados.url} endereco={dados} renovarUrl={renovarUrl} />}
    </div>
  );
}

/** The screen of one material: the viewer for its kind, a link's button, or a request to update. */
export function MaterialScreen({ id }: { id: string }) {
  // Each material starts afresh: nothing of the one opened before shows while this one loads.
  return <MaterialContent key={id} id={id} />;
}
