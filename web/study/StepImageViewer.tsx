import { useCallback, useEffect, useRef, useState } from 'react';
import { AppError } from '../api/errors';
import { api } from '../api/instance';
import { Icon } from '../frame/Icon';
import { ErrorState, LoadingState } from '../frame/states';
import { BUTTON_STEP, fitView, type ImageView } from '../frame/imageView';
import { usePictureGestures } from '../frame/usePictureGestures';

export const IMAGE_FAILED_TEXT = 'Não foi possível abrir a imagem.';
const ZOOM_LIMITS = { min: 0.05, max: 12 };

/** A step's picture over the whole window, loaded in full quality, to zoom and pan. */
export function StepImageViewer({ path, titulo, aoFechar }: { path: string; titulo: string; aoFechar: () => void }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const picture = useRef<HTMLImageElement | null>(null);
  const view = useRef<ImageView>({ zoom: 1, x: 0, y: 0 });
  const [carregada, setCarregada] = useState(false);
  const [erro, setErro] = useState<string | null>(null);

  const draw = useCallback(() => {
    const canvas = canvasRef.current;
    const img = picture.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !img || !ctx) return;
    const { zoom, x, y } = view.current;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(zoom, 0, 0, zoom, x, y);
    ctx.drawImage(img, 0, 0);
  }, []);

  const show = useCallback(
    (next: ImageView) => {
      view.current = next;
      draw();
    },
    [draw],
  );

  // Measures the canvas even while it is hidden: it keeps its place in the layout.
  const fit = useCallback(() => {
    const canvas = canvasRef.current;
    const img = picture.current;
    if (!canvas || !img) return;
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.floor(canvas.clientWidth * dpr);
    canvas.height = Math.floor(canvas.clientHeight * dpr);
    show(fitView(canvas.width, canvas.height, img.naturalWidth, img.naturalHeight));
  }, [show]);

  useEffect(() => {
    let vigente = true;
    picture.current = null;
    setCarregada(false);
    setErro(null);
    api.imagemUrl(path).then(
      (url) => {
        if (!vigente) return;
        const img = new Image();
        img.crossOrigin = 'anonymous';
        img.onload = () => {
          if (!vigente) return;
          picture.current = img;
          fit();
          setCarregada(true);
        };
        img.onerror = () => {
          if (vigente) setErro(IMAGE_FAILED_TEXT);
        };
        img.src = url;
      },
      (failure: unknown) => {
        if (vigente) setErro(failure instanceof AppError ? failure.message : IMAGE_FAILED_TEXT);
      },
    );
    return () => {
      vigente = false;
    };
  }, [path, fit]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') aoFechar();
    };
    window.addEventListener('keydown', onKey);
    window.addEventListener('resize', fit);
    return () => {
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('resize', fit);
    };
  }, [fit, aoFechar]);

  const gestures = usePictureGestures(canvasRef, view, ZOOM_LIMITS, draw);

  return (
    <div className="visualizador" role="dialog" aria-modal="true" aria-label={titulo}>
      <div className="visualizador-topo">
        <strong>{titulo}</strong>
        <div className="visualizador-acoes">
          <button type="button" className="btn-icone" aria-label="Diminuir zoom" onClick={() => gestures.zoomAtCentre(1 / BUTTON_STEP)}>
            −
          </button>
          <button type="button" className="btn-icone" aria-label="Ajustar à tela" onClick={fit}>
            ⤢
          </button>
          <button type="button" className="btn-icone" aria-label="Aumentar zoom" onClick={() => gestures.zoomAtCentre(BUTTON_STEP)}>
            +
          </button>
          <button type="button" className="btn-icone" aria-label="Fechar" onClick={aoFechar}>
            <Icon nome="close" />
          </button>
        </div>
      </div>
      <div className="visualizador-area">
        {!carregada && !erro && <LoadingState texto="Carregando imagem em alta qualidade…" />}
        {erro && <ErrorState texto={erro} />}
        <canvas
          ref={canvasRef}
          className={carregada ? undefined : 'oculto'}
          {...gestures.pointer}
        />
      </div>
      <div className="visualizador-rodape">Arraste para mover · Roda do mouse ou pinça para zoom · ESC fecha</div>
    </div>
  );
}
