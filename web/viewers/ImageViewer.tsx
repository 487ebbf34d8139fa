import { useEffect, useState } from 'react';
import { ZoomablePicture, type PictureLook } from '../frame/ZoomablePicture';

export const IMAGE_DOWNLOAD_FAILED_TEXT = 'Não foi possível abrir a imagem. Verifique sua internet.';
export const IMAGE_DECODE_FAILED_TEXT = 'Não foi possível abrir a imagem.';

const LOOK: PictureLook = {
  limits: { min: 0.05, max: 16 },
  fill: '#05080b',
  smoothing: 'high',
  canvasPixels: Math.round,
  refitOn: 'canvas',
  buttonsWaitForPicture: true,
  fitButton: { label: 'Ajustar', className: 'leitor-zoom' },
  classes: { bar: 'leitor-barra', actions: 'leitor-acoes', area: 'imagem-area' },
};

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
  const [picture, setPicture] = useState<HTMLImageElement | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    let address: string | null = null;
    const abort = new AbortController();
    setPicture(null);
    setError(null);
    const load = async () => {
      let blob: Blob;
      try {
        const res = await fetch(url, { signal: abort.signal });
        if (!res.ok) throw new Error(`status ${res.status}`);
        blob = await res.blob();
      } catch {
        if (current) setError(IMAGE_DOWNLOAD_FAILED_TEXT);
        return;
      }
      if (!current) return;
      address = URL.createObjectURL(blob);
      let img: HTMLImageElement;
      try {
        img = await decode(address);
      } catch {
        if (current) setError(IMAGE_DECODE_FAILED_TEXT);
        return;
      }
      if (current) setPicture(img);
    };
    void load();
    return () => {
      current = false;
      abort.abort();
      if (address) URL.revokeObjectURL(address);
    };
  }, [url]);

  return (
    <div className="leitor">
      <ZoomablePicture
        imagem={picture}
        erro={error}
        textoCarregando="Abrindo a imagem…"
        aparencia={LOOK}
        barra={<span className="leitor-paginas">Arraste para mover · roda do mouse ou pinça para zoom</span>}
      />
    </div>
  );
}
