// @vitest-environment jsdom
// One page box with a scripted document and a scripted visibility observer:
// the observer's answers and the end of a drawing come in the order a test
// chooses, also before React has rendered the page again.
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../frame/deferred.test-support';
import { PdfPage } from './PdfPage';
import type { PDFDocumentProxy } from './pdfjs';
import { PDF_RENDER_MARGIN } from './pdfRules';

/** The observers the page made, by their margin above and below. */
let observers: { margin: number; report: (near: boolean) => void }[] = [];

class ScriptedObserver {
  private readonly targets = new Set<Element>();
  constructor(
    private readonly callback: IntersectionObserverCallback,
    options: IntersectionObserverInit,
  ) {
    const margin = parseInt(options.rootMargin ?? '0', 10);
    observers.push({
      margin,
      report: (near) =>
        this.callback(
          [...this.targets].map((target) => ({ target, isIntersecting: near }) as IntersectionObserverEntry),
          this as never,
        ),
    });
  }
  observe(target: Element) {
    this.targets.add(target);
  }
  unobserve(target: Element) {
    this.targets.delete(target);
  }
  disconnect() {
    this.targets.clear();
  }
}

/** Tells the page, as its drawing observer would, whether it is near the view. */
const nearView = (near: boolean) =>
  observers.filter((o) => o.margin === PDF_RENDER_MARGIN).forEach((o) => o.report(near));

/** A document whose drawings end when the test says; each drawing is one entry. */
function scriptedDoc() {
  const drawings: { done: ReturnType<typeof deferred<void>>; cancel: ReturnType<typeof vi.fn> }[] = [];
  const page = {
    getViewport: ({ scale }: { scale: number }) => ({ width: 600 * scale, height: 800 * scale }),
    render: () => {
      const done = deferred<void>();
      const cancel = vi.fn(() => done.reject(new Error('cancelled')));
      drawings.push({ done, cancel });
      return { promise: done.promise, cancel };
    },
    cleanup: () => {},
  };
  const doc = { getPage: async () => page } as unknown as PDFDocumentProxy;
  return { doc, drawings };
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => {
  observers = [];
  vi.stubGlobal('IntersectionObserver', ScriptedObserver);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({
    drawImage: () => {},
  } as unknown as CanvasRenderingContext2D);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** Page 2 of a scripted document, near the view, with its first drawing under way. */
async function drawingPage() {
  const { doc, drawings } = scriptedDoc();
  const root = document.createElement('div');
  const { container } = render(<PdfPage doc={doc} numero={2} largura={450} proporcao={1.4} raiz={root} />);
  const box = container.querySelector<HTMLElement>('[data-pagina="2"]')!;
  await act(async () => nearView(true));
  await settle();
  expect(drawings).toHaveLength(1);
  return { drawings, box, canvas: box.querySelector('canvas')! };
}

describe('a page box', () => {
  it('gives up a drawing the moment it leaves, even when the drawing ends before the page renders again', async () => {
    const { drawings, box, canvas } = await drawingPage();

    // the observer's answer and the drawing's end both come before React renders the page
    nearView(false);
    drawings[0].done.resolve();
    await Promise.resolve();
    await settle();

    expect(drawings[0].cancel).toHaveBeenCalled();
    expect(box.dataset.desenho).toBeUndefined();
    expect(canvas.width).not.toBe(450);
  });

  it('is drawn when it leaves and comes back before React renders it', async () => {
    const { drawings, box } = await drawingPage();

    await act(async () => {
      nearView(false);
      nearView(true);
    });
    await settle();
    await act(async () => drawings[drawings.length - 1].done.resolve());
    await settle();
    expect(box.dataset.desenho).toBe('450');
    expect(box.querySelector('canvas')?.width).toBe(450);
  });
});
