import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type PointerEvent } from 'react';
import { flushSync } from 'react-dom';
import { Icon } from '../frame/Icon';
import { ErrorState, LoadingState } from '../frame/states';
import { PdfPage } from './PdfPage';
import { openPdf, preparePdf, type PDFDocumentProxy } from './pdfjs';
import {
  anchorAt,
  baseWidthFor,
  firstBoxReaching,
  nextZoom,
  pageWidthFor,
  PDF_MAX_ZOOM,
  PDF_MIN_ZOOM,
  PDF_NAV_GAP,
  PDF_ZOOM_STEP,
  rescrollBy,
  wheelZoom,
  zoomLabel,
  type PdfZoomAnchor,
} from './pdfRules';

export const PDF_OPEN_FAILED_TEXT = 'Não foi possível abrir o PDF. Verifique sua internet e tente de novo.';
export const PDF_HINT_TEXT = 'Ctrl + roda do mouse: zoom · Segure Espaço e arraste para mover';

interface PdfDragStart {
  x: number;
  y: number;
  esq: number;
  topo: number;
}

interface LoadedPdf {
  doc: PDFDocumentProxy;
  /** Height ÷ width of page 1, the size of every page box until that page is drawn. */
  proporcao: number;
}

function pageBoxes(area: HTMLElement): HTMLElement[] {
  return Array.from(area.querySelectorAll<HTMLElement>('[data-pagina]'));
}

/** A box's top edge within the area's scrolled content. */
function topInContent(area: HTMLElement, box: HTMLElement): number {
  return box.getBoundingClientRect().top - area.getBoundingClientRect().top - area.clientTop + area.scrollTop;
}

interface PdfPagesProps {
  doc: PDFDocumentProxy;
  largura: number;
  proporcao: number;
  raiz: HTMLElement | null;
}

// Apart from the reader, so that a new page number in the counter does not
// go through every page of a long document again.
const PdfPages = memo(function PdfPages({ doc, largura, proporcao, raiz }: PdfPagesProps) {
  return Array.from({ length: doc.numPages }, (_, i) => (
    <PdfPage key={i + 1} doc={doc} numero={i + 1} largura={largura} proporcao={proporcao} raiz={raiz} />
  ));
});

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName) || target.isContentEditable;
}

/** The PDF reader: all pages in one column, each drawn as it comes near the view. */
export function PdfViewer({ url }: { url: string }) {
  const [pdf, setPdf] = useState<LoadedPdf | null>(null);
  const [erro, setErro] = useState<string | null>(null);
  const [zoom, setZoom] = useState(1);
  const [base, setBase] = useState(0);
  const baseRef = useRef(0);
  const [pagina, setPagina] = useState(1);
  const [mao, setMao] = useState(false);
  const [arrastando, setArrastando] = useState(false);
  const [area, setArea] = useState<HTMLDivElement | null>(null);
  // Handlers read the zoom from here: a wheel event starts where the one before it left off.
  const zoomRef = useRef(1);
  const ancora = useRef<PdfZoomAnchor | null>(null);
  // The page in view and where its top edge stood, from the view's top: a
  // page above it that takes its own height must not carry the view away.
  const emVista = useRef<{ pagina: number; topo: number } | null>(null);
  // The page that "Página anterior" or "Próxima página" is scrolling to.
  const destino = useRef<number | null>(null);
  const arrasto = useRef<PdfDragStart | null>(null);

  useEffect(() => {
    let vigente = true;
    const abortar = new AbortController();
    let tarefa: Awaited<ReturnType<typeof openPdf>> | null = null;
    setPdf(null);
    setErro(null);
    setPagina(1);
    zoomRef.current = 1;
    setZoom(1);
    const carregar = async () => {
      preparePdf();
      const res = await fetch(url, { signal: abortar.signal });
      if (!res.ok) throw new Error(`status ${res.status}`);
      const bytes = new Uint8Array(await res.arrayBuffer());
      if (!vigente) return;
      tarefa = await openPdf(bytes);
      if (!vigente) {
        void tarefa.destroy();
        return;
      }
      const doc = await tarefa.promise;
      const primeira = await doc.getPage(1);
      const { width, height } = primeira.getViewport({ scale: 1 });
      if (vigente) setPdf({ doc, proporcao: height / width });
    };
    carregar().catch(() => {
      if (vigente) setErro(PDF_OPEN_FAILED_TEXT);
    });
    return () => {
      vigente = false;
      abortar.abort();
      // destroys the document, or stops it from being made
      void tarefa?.destroy();
    };
  }, [url]);

  /** The anchor of the document point under (ax, ay), by default the area's centre; none without pages. */
  const anchorAtPoint = useCallback(
    (ax?: number, ay?: number): PdfZoomAnchor | null => {
      if (!area) return null;
      const r = area.getBoundingClientRect();
      const x = ax ?? r.left + area.clientWidth / 2;
      const y = ay ?? r.top + area.clientHeight / 2;
      const caixas = pageBoxes(area);
      const i = firstBoxReaching(caixas.length, (k) => caixas[k].getBoundingClientRect().bottom, y);
      if (i < 0) return null;
      return anchorAt(Number(caixas[i].dataset.pagina), caixas[i].getBoundingClientRect(), r, x, y);
    },
    [area],
  );

  useEffect(() => {
    if (!area) return;
    let altura = area.clientHeight;
    const medir = () => {
      const novo = baseWidthFor(area.clientWidth);
      // A new width gives every page a new height under a still scroll
      // position. As a zoom does, keep the point that was at the centre of
      // the view there: the pages still have their old width at this moment,
      // and the area's old height tells where its centre was.
      if (pageWidthFor(novo, zoomRef.current) !== pageWidthFor(baseRef.current, zoomRef.current)) {
        const a = anchorAtPoint(undefined, area.getBoundingClientRect().top + altura / 2);
        if (a) ancora.current = { ...a, my: area.clientHeight / 2 };
      }
      altura = area.clientHeight;
      baseRef.current = novo;
      setBase(novo);
    };
    medir();
    // The pages take the new width before this frame is painted.
    const observer = new ResizeObserver(() => flushSync(medir));
    observer.observe(area);
    return () => observer.disconnect();
  }, [area, anchorAtPoint]);

  const zoomTo = useCallback(
    (pedido: number, ax?: number, ay?: number) => {
      const z = nextZoom(zoomRef.current, pedido);
      if (z === null || !area) return;
      const a = anchorAtPoint(ax, ay);
      if (a) ancora.current = a;
      zoomRef.current = z;
      setZoom(z);
    },
    [area, anchorAtPoint],
  );

  const largura = pageWidthFor(base, zoom);
  // After the pages took their new width (a zoom, a resized window) and before the screen is painted:
  // scroll so that the anchored point of the document lies where it was.
  useLayoutEffect(() => {
    const a = ancora.current;
    ancora.current = null;
    if (!a || !area) return;
    const caixa = area.querySelector<HTMLElement>(`[data-pagina="${a.pagina}"]`);
    if (!caixa) return;
    const { dx, dy } = rescrollBy(a, caixa.getBoundingClientRect(), area.getBoundingClientRect());
    area.scrollLeft += dx;
    area.scrollTop += dy;
  }, [zoom, largura, area]);

  useEffect(() => {
    if (!area) return;
    const aoRolarRoda = (e: WheelEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      // The new size and the re-scroll are committed before this event ends,
      // so no frame shows the page at the new size in the old position.
      flushSync(() => zoomTo(wheelZoom(zoomRef.current, e.deltaY, e.deltaMode), e.clientX, e.clientY));
    };
    area.addEventListener('wheel', aoRolarRoda, { passive: false });
    return () => area.removeEventListener('wheel', aoRolarRoda);
  }, [area, zoomTo]);

  const acompanharPagina = useCallback(() => {
    if (!area) return;
    const meio = area.scrollTop + area.clientHeight / 2;
    const caixas = pageBoxes(area);
    const fundo = (k: number) => topInContent(area, caixas[k]) + caixas[k].offsetHeight;
    const i = firstBoxReaching(caixas.length, fundo, meio);
    // past the last page's bottom no page qualifies: the counter stays
    if (i >= 0 && fundo(i) >= meio) {
      const numero = Number(caixas[i].dataset.pagina);
      emVista.current = { pagina: numero, topo: topInContent(area, caixas[i]) - area.scrollTop };
      setPagina(numero);
    }
  }, [area]);

  const caixaDa = useCallback(
    (k: number) => area?.querySelector<HTMLElement>(`[data-pagina="${k}"]`) ?? null,
    [area],
  );

  const rolarAte = useCallback(
    (k: number) => {
      const caixa = caixaDa(k);
      if (!area || !caixa) return;
      area.scrollTo({ top: topInContent(area, caixa) - PDF_NAV_GAP, behavior: 'smooth' });
    },
    [area, caixaDa],
  );

  useEffect(() => {
    if (!area || !pdf) return;
    const soltarDestino = () => {
      destino.current = null;
    };
    const aoRolar = () => {
      acompanharPagina();
      // A navigation ends where its page stands, or where the scrolling can go no further.
      const alvo = destino.current === null ? null : caixaDa(destino.current);
      if (!alvo) return;
      const falta = topInContent(area, alvo) - PDF_NAV_GAP - area.scrollTop;
      const fim = area.scrollHeight - area.clientHeight - area.scrollTop;
      if (Math.abs(falta) < 1 || (falta > 0 && fim < 1) || (falta < 0 && area.scrollTop < 1)) soltarDestino();
    };
    area.addEventListener('scroll', aoRolar, { passive: true });
    // The reader's own scrolling ends a navigation under way.
    const gestos = ['wheel', 'pointerdown', 'keydown', 'touchstart'] as const;
    for (const g of gestos) area.addEventListener(g, soltarDestino, { passive: true });
    return () => {
      area.removeEventListener('scroll', aoRolar);
      for (const g of gestos) area.removeEventListener(g, soltarDestino);
    };
  }, [area, pdf, acompanharPagina, caixaDa]);

  // A page box takes its own height when its page is first drawn (pages
  // differ in size). Boxes above the page in view then move it: put it back
  // where it stood, or carry a navigation on to its page's new place, and let
  // the counter follow. A new width (a zoom, a resized window) is the zoom
  // anchor's business, not this.
  const temPaginas = pdf !== null && base > 0;
  useEffect(() => {
    if (!area || !temPaginas) return;
    const larguras = new WeakMap<Element, number>();
    const observer = new ResizeObserver((entradas) => {
      let propria = false;
      for (const entrada of entradas) {
        const largura = (entrada.target as HTMLElement).offsetWidth;
        if (larguras.get(entrada.target) === largura) propria = true;
        larguras.set(entrada.target, largura);
      }
      if (!propria) return;
      const alvo = destino.current;
      const vista = emVista.current;
      if (alvo !== null) {
        rolarAte(alvo);
      } else if (vista) {
        const caixa = caixaDa(vista.pagina);
        if (caixa) {
          const desvio = topInContent(area, caixa) - area.scrollTop - vista.topo;
          if (Math.abs(desvio) >= 1) area.scrollTop += desvio;
        }
      }
      acompanharPagina();
    });
    for (const caixa of pageBoxes(area)) observer.observe(caixa);
    return () => observer.disconnect();
  }, [area, temPaginas, acompanharPagina, caixaDa, rolarAte]);

  // A new page width (a zoom, a resized window) moves the pages under a
  // still scroll position: the counter follows without a scroll event.
  useEffect(() => {
    if (pdf) acompanharPagina();
  }, [pdf, largura, acompanharPagina]);

  useEffect(() => {
    const aoApertar = (e: KeyboardEvent) => {
      if (e.code !== 'Space' || isEditable(e.target)) return;
      e.preventDefault();
      setMao(true);
    };
    const aoSoltar = (e: KeyboardEvent) => {
      if (e.code !== 'Space') return;
      if (!isEditable(e.target)) e.preventDefault();
      setMao(false);
    };
    const aoPerderFoco = () => setMao(false);
    window.addEventListener('keydown', aoApertar);
    window.addEventListener('keyup', aoSoltar);
    window.addEventListener('blur', aoPerderFoco);
    return () => {
      window.removeEventListener('keydown', aoApertar);
      window.removeEventListener('keyup', aoSoltar);
      window.removeEventListener('blur', aoPerderFoco);
    };
  }, []);

  const irPara = (k: number) => {
    destino.current = k;
    rolarAte(k);
  };

  const aoPressionar = (e: PointerEvent<HTMLDivElement>) => {
    if (!mao) return;
    e.preventDefault();
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // the drag goes on without capture
    }
    arrasto.current = { x: e.clientX, y: e.clientY, esq: e.currentTarget.scrollLeft, topo: e.currentTarget.scrollTop };
    setArrastando(true);
  };
  const aoMover = (e: PointerEvent<HTMLDivElement>) => {
    const d = arrasto.current;
    if (!d) return;
    e.currentTarget.scrollLeft = d.esq - (e.clientX - d.x);
    e.currentTarget.scrollTop = d.topo - (e.clientY - d.y);
  };
  const aoLiberar = () => {
    arrasto.current = null;
    setArrastando(false);
  };

  const total = pdf?.doc.numPages ?? 0;
  const classes = ['leitor-area', (mao || arrastando) && 'leitor-mao', arrastando && 'leitor-arrastando']
    .filter(Boolean)
    .join(' ');

  return (
    <div className="leitor">
      <div className="leitor-barra">
        <span className="leitor-paginas">{pdf ? `Página ${pagina} de ${total}` : 'Abrindo…'}</span>
        <span className="leitor-dica">{PDF_HINT_TEXT}</span>
        <div className="leitor-acoes">
          <button
            type="button"
            className="btn-icone"
            aria-label="Página anterior"
            disabled={!pdf || pagina <= 1}
            onClick={() => irPara(Math.max(1, pagina - 1))}
          >
            <Icon nome="up" />
          </button>
          <button
            type="button"
            className="btn-icone"
            aria-label="Próxima página"
            disabled={!pdf || pagina >= total}
            onClick={() => irPara(Math.min(total, pagina + 1))}
          >
            <Icon nome="down" />
          </button>
          <span className="leitor-separador" />
          <button
            type="button"
            className="btn-icone"
            aria-label="Diminuir zoom"
            disabled={zoom <= PDF_MIN_ZOOM}
            onClick={() => zoomTo(zoomRef.current - PDF_ZOOM_STEP)}
          >
            −
          </button>
          <button
            type="button"
            className="btn-icone leitor-zoom"
            aria-label="Ajustar à largura"
            title="Ajustar à largura"
            onClick={() => zoomTo(1)}
          >
            {zoomLabel(zoom)}
          </button>
          <button
            type="button"
            className="btn-icone"
            aria-label="Aumentar zoom"
            disabled={zoom >= PDF_MAX_ZOOM}
            onClick={() => zoomTo(zoomRef.current + PDF_ZOOM_STEP)}
          >
            +
          </button>
        </div>
      </div>
      <div
        ref={setArea}
        className={classes}
        onPointerDown={aoPressionar}
        onPointerMove={aoMover}
        onPointerUp={aoLiberar}
        onPointerCancel={aoLiberar}
      >
        {!pdf && !erro && <LoadingState texto="Abrindo o material…" />}
        {erro && <ErrorState texto={erro} />}
        {pdf && base > 0 && <PdfPages doc={pdf.doc} largura={largura} proporcao={pdf.proporcao} raiz={area} />}
      </div>
    </div>
  );
}
