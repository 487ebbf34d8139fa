import { useEffect, useState } from 'react';
import { AppError } from '../api/errors';
import { api } from '../api/instance';
import { Icon } from '../frame/Icon';
import { ZoomablePicture, type PictureLook } from '../frame/ZoomablePicture';

export const IMAGE_FAILED_TEXT = 'Não foi possível abrir a imagem.';

const LOOK: PictureLook = {
  limits: { min: 0.05, max: 12 },
  canvasPixels: Math.floor,
  refitOn: 'window',
  buttonsWaitForPicture: false,
  fitButton: { label: '⤢' },
  classes: { bar: 'visualizador-topo', actions: 'visualizador-acoes', area: 'visualizador-area' },
};

/** A step's picture over the whole window, loaded in full quality, to zoom and pan. */
export function StepImageViewer({ path, titulo, aoFechar }: { path: string; titulo: string; aoFechar: () => void }) {
  const [picture, setPicture] = useState<HTMLImageElement | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    setPicture(null);
    setError(null);
    api.imagemUrl(path).then(
      (url) => {
        if (!current) return;
        const img = new Image();
        img.crossOrigin = 'anonymous';
        img.onload = () => {
          if (current) setPicture(img);
        };
        img.onerror = () => {
          if (current) setError(IMAGE_FAILED_TEXT);
        };
        img.src = url;
      },
      (failure: unknown) => {
        if (current) setError(failure instanceof AppError ? failure.message : IMAGE_FAILED_TEXT);
      },
    );
    return () => {
      current = false;
    };
  }, [path]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') aoFechar();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [aoFechar]);

  return (
    <div className="visualizador" role="dialog" aria-modal="true" aria-label={titulo}>
      <ZoomablePicture
        imagem={picture}
        erro={error}
        textoCarregando="Carregando imagem em alta qualidade…"
        aparencia={LOOK}
        barra={<strong>{titulo}</strong>}
        acoes={
          <button type="button" className="btn-icone" aria-label="Fechar" onClick={aoFechar}>
            <Icon nome="close" />
          </button>
        }
      />
      <div className="visualizador-rodape">Arraste para mover · Roda do mouse ou pinça para zoom · ESC fecha</div>
    </div>
  );
}
