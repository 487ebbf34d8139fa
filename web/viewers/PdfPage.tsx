import { memo, useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import type { PDFDocumentProxy, RenderTask } from './pdfjs';
import { bitmapScale, PDF_RELEASE_MARGIN, PDF_RENDER_MARGIN } from './pdfRules';
import { distanceToView, renderQueueOf } from './renderQueue';

export interface PdfPageProps {
  doc: PDFDocumentProxy;
  numero: number;
  largura: number;
  proporcao: number;
  raiz: HTMLElement | null;
}

type NearCallback = (perto: boolean) => void;

interface SharedObserver {
  observer: IntersectionObserver;
  callbacks: Map<Element, NearCallback>;
}

const sharedObservers = new WeakMap<HTMLElement, Map<number, SharedObserver>>();

/**
 * One observer per scroll area and margin, not one per page: a scroll that
 * brings several pages near tells them all in one go and renders them at
 * once, so that all of them are queued before the first drawing is chosen.
 */
function observeNear(raiz: HTMLElement, el: Element, margem: number, aoMudar: NearCallback): () => void {
  let porMargem = sharedObservers.get(raiz);
  if (!porMargem) {
    porMargem = new Map();
    sharedObservers.set(raiz, porMargem);
  }
  let shared = porMargem.get(margem);
  if (!shared) {
    const callbacks = new Map<Element, NearCallback>();
    const observer = new IntersectionObserver(
      (entries) =>
        flushSync(() => {
          for (const entry of entries) callbacks.get(entry.target)?.(entry.isIntersecting);
        }),
      { root: raiz, rootMargin: `${margem}px 0px` },
    );
    shared = { observer, callbacks };
    porMargem.set(margem, shared);
  }
  const { observer, callbacks } = shared;
  callbacks.set(el, aoMudar);
  observer.observe(el);
  return () => {
    observer.unobserve(el);
    callbacks.delete(el);
    if (callbacks.size === 0) {
      observer.disconnect();
      porMargem.delete(margem);
    }
  };
}

/** Calls `aoMudar` with whether `alvo` lies within `margem` pixels above or below the visible part of `raiz`. */
function useNearView(
  raiz: HTMLElement | null,
  alvo: RefObject<HTMLElement | null>,
  margem: number,
  aoMudar: NearCallback,
): void {
  useEffect(() => {
    const el = alvo.current;
    if (!raiz || !el) return;
    return observeNear(raiz, el, margem, aoMudar);
  }, [raiz, alvo, margem, aoMudar]);
}

/** One page box; its bitmap is drawn while the page is near the view. */
export const PdfPage = memo(function PdfPage({ doc, numero, largura, proporcao, raiz }: PdfPageProps) {
  // 0 while the page is far; a new number each time it comes near, so that
  // leaving and coming back before the next render still draws it again.
  const [visita, setVisita] = useState(0);
  const [propria, setPropria] = useState<number | null>(null);
  // Only pages near the view or holding a bitmap have a canvas: a canvas per
  // page of a long map makes every frame after a jump slower.
  const [temDesenho, setTemDesenho] = useState(false);
  const caixa = useRef<HTMLDivElement>(null);
  const tela = useRef<HTMLCanvasElement>(null);
  const perto = useRef(false);
  const visitas = useRef(0);
  const pararDesenho = useRef<(() => void) | null>(null);

  // A page that leaves stops its render at once, not at the next render of
  // the component: a render finishing in between would keep a bitmap that
  // nothing lets go of any more.
  const aoMudarPerto = useCallback((agora: boolean) => {
    if (agora === perto.current) return;
    perto.current = agora;
    if (agora) {
      visitas.current += 1;
      setVisita(visitas.current);
    } else {
      pararDesenho.current?.();
      setVisita(0);
    }
  }, []);
  useNearView(raiz, caixa, PDF_RENDER_MARGIN, aoMudarPerto);

  // A page far from the view gives its bitmap back; coming near draws it again.
  const liberar = useCallback(
    (perto: boolean) => {
      const canvas = tela.current;
      if (perto || !canvas || !caixa.current?.dataset.desenho) return;
      canvas.width = 0;
      canvas.height = 0;
      delete caixa.current.dataset.desenho;
      setTemDesenho(false);
      // the page's drawing instructions go too; a new render rebuilds them
      doc.getPage(numero).then(
        (pagina) => pagina.cleanup(),
        () => {},
      );
    },
    [doc, numero],
  );
  useNearView(raiz, caixa, PDF_RELEASE_MARGIN, liberar);

  useEffect(() => {
    if (!visita) return;
    const box = caixa.current;
    let vigente = true;
    let tarefa: RenderTask | null = null;
    const desenhar = async () => {
      const pagina = await doc.getPage(numero);
      if (!vigente) return;
      const natural = pagina.getViewport({ scale: 1 });
      const escala = bitmapScale(window.devicePixelRatio, largura);
      const viewport = pagina.getViewport({ scale: (largura / natural.width) * escala });
      // Drawn aside and copied in one step: the old bitmap stays until the new one is whole.
      const fora = document.createElement('canvas');
      fora.width = Math.floor(viewport.width);
      fora.height = Math.floor(viewport.height);
      const ctx = fora.getContext('2d');
      if (!ctx) return;
      try {
        tarefa = pagina.render({ canvasContext: ctx, viewport });
        await tarefa.promise;
        const canvas = tela.current;
        if (!vigente || !canvas) return;
        canvas.width = fora.width;
        canvas.height = fora.height;
        canvas.getContext('2d')?.drawImage(fora, 0, 0);
        if (caixa.current) caixa.current.dataset.desenho = String(fora.width);
        setPropria(natural.height / natural.width);
        setTemDesenho(true);
      } finally {
        fora.width = 0;
        fora.height = 0;
      }
    };
    // Marked while it waits for its turn or is drawn: a reader without such a
    // page has settled (the window's tests wait for that).
    box?.setAttribute('data-pendente', '');
    const retirar = renderQueueOf(doc).add({
      distance: () =>
        caixa.current && raiz
          ? distanceToView(caixa.current.getBoundingClientRect(), raiz.getBoundingClientRect())
          : Infinity,
      run: () =>
        (vigente ? desenhar() : Promise.resolve()).finally(() => {
          if (vigente) box?.removeAttribute('data-pendente');
        }),
    });
    const parar = () => {
      vigente = false;
      retirar();
      tarefa?.cancel();
      box?.removeAttribute('data-pendente');
    };
    pararDesenho.current = parar;
    return () => {
      parar();
      if (pararDesenho.current === parar) pararDesenho.current = null;
    };
  }, [visita, doc, numero, largura, raiz]);

  return (
    <div
      ref={caixa}
      className="leitor-pagina"
      data-pagina={numero}
      style={{ width: largura, height: largura * (propria ?? proporcao) }}
    >
      {(visita > 0 || temDesenho) && <canvas ref={tela} aria-label={`Página ${numero}`} />}
    </div>
  );
});
