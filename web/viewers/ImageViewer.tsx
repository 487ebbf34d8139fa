import { useCallback, useEffect, useRef, useState } from 'react';
import { ErrorState, LoadingState } from '../frame/states';
import { BUTTON_STEP, fitView, type ImageView } from '../frame/imageView';
import { usePictureGestures } from '../frame/usePictureGestures';

export const IMAGE_DOWNLOAD_FAILED_TEXT = 'Não foi possível abrir a imagem. Verifique sua internet.';
export const IMAGE_DECODE_FAILED_TEXT = 'Não foi possível abrir a imagem.';
const CANVAS_FILL = '#05080b';
const ZOOM_LIMITS = { min: 0.05, max: 16 };

function decode(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('not an image'));
    img.src = src;
  });
}

/** An image on a canvas of the screen's own pixels, with zoom about a point and drag to move. */
export function ImageViewer({ url }: { url: string }) {
  const [carregada, setCarregada] = useState(false);
  const [erro, setErro] = useState<string | null>(null);
  const tela = useRef<HTMLCanvasElement>(null);
  const imagem = useRef<HTMLImageElement | null>(null);
  // The view changes on every pointer move: it lives here and redraws the canvas without rendering.
  const vista = useRef<ImageView>({ zoom: 1, x: 0, y: 0 });

  const desenhar = useCallback(() => {
    const canvas = tela.current;
    const img = imagem.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !img || !ctx) return;
    const { zoom, x, y } = vista.current;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.fillStyle = CANVAS_FILL;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.setTransform(zoom, 0, 0, zoom, x, y);
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(img, 0, 0);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }, []);

  const ajustar = useCallback(() => {
    const canvas = tela.current;
    const img = imagem.current;
    if (!canvas || !img) return;
    const dpr = window.devicePixelRatio || 1;
    canvas.width = Math.round(canvas.clientWidth * dpr);
    canvas.height = Math.round(canvas.clientHeight * dpr);
    vista.current = fitView(canvas.width, canvas.height, img.naturalWidth, img.naturalHeight);
    desenhar();
  }, [desenhar]);

  useEffect(() => {
    let vigente = true;
    let endereco: string | null = null;
    const abortar = new AbortController();
    setCarregada(false);
    setErro(null);
    imagem.current = null;
    const observer = new ResizeObserver(() => ajustar());
    if (tela.current) observer.observe(tela.current);
    const carregar = async () => {
      let blob: Blob;
      try {
        const res = await fetch(url, { signal: abortar.signal });
        if (!res.ok) throw new Error(`status ${res.status}`);
        blob = await res.blob();
      } catch {
        if (vigente) setErro(IMAGE_DOWNLOAD_FAILED_TEXT);
        return;
      }
      if (!vigente) return;
      endereco = URL.createObjectURL(blob);
      let img: HTMLImageElement;
      try {
        img = await decode(endereco);
      } catch {
        if (vigente) setErro(IMAGE_DECODE_FAILED_TEXT);
        return;
      }
      if (!vigente) return;
      imagem.current = img;
      ajustar();
      setCarregada(true);
    };
    void carregar();
    return () => {
      vigente = false;
      abortar.abort();
      observer.disconnect();
      if (endereco) URL.revokeObjectURL(endereco);
    };
  }, [url, ajustar]);

  const gestos = usePictureGestures(tela, vista, ZOOM_LIMITS, desenhar);

  return (
    <div className="leitor">
      <div className="leitor-barra">
        <span className="leitor-paginas">Arraste para mover · roda do mouse ou pinça para zoom</span>
        <div className="leitor-acoes">
          <button
            type="button"
            className="btn-icone"
            aria-label="Diminuir zoom"
            disabled={!carregada}
            onClick={() => gestos.zoomAtCentre(1 / BUTTON_STEP)}
          >
            −
          </button>
          <button
            type="button"
            className="btn-icone leitor-zoom"
            aria-label="Ajustar à tela"
            disabled={!carregada}
            onClick={ajustar}
          >
            Ajustar
          </button>
          <button
            type="button"
            className="btn-icone"
            aria-label="Aumentar zoom"
            disabled={!carregada}
            onClick={() => gestos.zoomAtCentre(BUTTON_STEP)}
          >
            +
          </button>
        </div>
      </div>
      <div className="imagem-area">
        {!carregada && !erro && <LoadingState texto="Abrindo a imagem…" />}
        {erro && <ErrorState texto={erro} />}
        <canvas
          ref={tela}
          className={carregada ? undefined : 'oculto'}
          {...gestos.pointer}
        />
      </div>
    </div>
  );
}
