// A picture on a canvas of the screen's own pixels under a bar with its zoom
// buttons: what the material screen's image viewer and a guide step's
// picture share. Each viewer loads its picture and says how it looks.
import { useCallback, useEffect, useLayoutEffect, useRef, type ReactNode } from 'react';
import { BUTTON_STEP, fitView, type ImageView, type ZoomLimits } from './imageView';
import { ErrorState, LoadingState } from './states';
import { usePictureGestures } from './usePictureGestures';

/** What differs between the viewers; a constant of each, so its identity never changes. */
export interface PictureLook {
  limits: ZoomLimits;
  /** Painted around the picture; without it the canvas is cleared and the backdrop shows through. */
  fill?: string;
  smoothing?: ImageSmoothingQuality;
  /** The canvas's device pixels from its CSS size × the pixel ratio. */
  canvasPixels(size: number): number;
  /** What fits the picture again, dropping zoom and pan: a resize of the canvas or of the window. */
  refitOn: 'canvas' | 'window';
  /** The zoom buttons stay disabled until the picture has loaded. */
  buttonsWaitForPicture: boolean;
  fitButton: { label: ReactNode; className?: string };
  classes: { bar: string; actions: string; area: string };
}

interface ZoomablePictureProps {
  /** The decoded picture; none while it loads and when it failed. */
  imagem: HTMLImageElement | null;
  erro: string | null;
  textoCarregando: string;
  aparencia: PictureLook;
  /** What the bar shows before the buttons. */
  barra: ReactNode;
  /** Buttons after the zoom buttons. */
  acoes?: ReactNode;
}

export function ZoomablePicture(props: ZoomablePictureProps) {
  const { imagem, erro, textoCarregando, aparencia: look, barra, acoes } = props;
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const picture = useRef<HTMLImageElement | null>(null);
  // The view changes on every pointer move: it lives here and redraws the canvas without rendering.
  const view = useRef<ImageView>({ zoom: 1, x: 0, y: 0 });

  const draw = useCallback(() => {
    const canvas = canvasRef.current;
    const img = picture.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !img || !ctx) return;
    const { zoom, x, y } = view.current;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    if (look.fill) {
      ctx.fillStyle = look.fill;
      ctx.fillRect(0, 0, canvas.width, canvas.height);
    } else {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
    }
    ctx.setTransform(zoom, 0, 0, zoom, x, y);
    if (look.smoothing) ctx.imageSmoothingQuality = look.smoothing;
    ctx.drawImage(img, 0, 0);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
  }, [look]);

  // Measures the canvas even while it is hidden: it keeps its place in the layout.
  const fit = useCallback(() => {
    const canvas = canvasRef.current;
    const img = picture.current;
    if (!canvas || !img) return;
    const dpr = window.devicePixelRatio || 1;
    canvas.width = look.canvasPixels(canvas.clientWidth * dpr);
    canvas.height = look.canvasPixels(canvas.clientHeight * dpr);
    view.current = fitView(canvas.width, canvas.height, img.naturalWidth, img.naturalHeight);
    draw();
  }, [look, draw]);

  // A new picture is fitted before the screen shows it.
  useLayoutEffect(() => {
    picture.current = imagem;
    fit();
  }, [imagem, fit]);

  useEffect(() => {
    if (look.refitOn === 'window') {
      window.addEventListener('resize', fit);
      return () => window.removeEventListener('resize', fit);
    }
    const canvas = canvasRef.current;
    if (!canvas) return;
    const observer = new ResizeObserver(() => fit());
    observer.observe(canvas);
    return () => observer.disconnect();
  }, [look, fit]);

  const gestures = usePictureGestures(canvasRef, view, look.limits, draw);
  const waiting = look.buttonsWaitForPicture && !imagem;

  return (
    <>
      <div className={look.classes.bar}>
        {barra}
        <div className={look.classes.actions}>
          <button
            type="button"
            className="btn-icone"
            aria-label="Diminuir zoom"
            disabled={waiting}
            onClick={() => gestures.zoomAtCentre(1 / BUTTON_STEP)}
          >
            −
          </button>
          <button
            type="button"
            className={look.fitButton.className ? `btn-icone ${look.fitButton.className}` : 'btn-icone'}
            aria-label="Ajustar à tela"
            disabled={waiting}
            onClick={fit}
          >
            {look.fitButton.label}
          </button>
          <button
            type="button"
            className="btn-icone"
            aria-label="Aumentar zoom"
            disabled={waiting}
            onClick={() => gestures.zoomAtCentre(BUTTON_STEP)}
          >
            +
          </button>
          {acoes}
        </div>
      </div>
      <div className={look.classes.area}>
        {!imagem && !erro && <LoadingState texto={textoCarregando} />}
        {erro && <ErrorState texto={erro} />}
        <canvas ref={canvasRef} className={imagem ? undefined : 'oculto'} {...gestures.pointer} />
      </div>
    </>
  );
}
