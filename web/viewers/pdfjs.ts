// pdf.js is its own chunk, fetched the first time a PDF is opened, so the
// first screen never pays for it. The worker is the embedded file.
import type { PDFDocumentLoadingTask, PDFWorker } from 'pdfjs-dist';
import pdfWorkerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { PDF_STANDARD_FONTS } from './pdfRules';

export type { PDFDocumentProxy, PDFPageProxy, RenderTask } from 'pdfjs-dist';

export const PDF_WORKER_PATH = pdfWorkerUrl;

type Pdfjs = typeof import('pdfjs-dist');

let pdfjs: Promise<Pdfjs> | null = null;
// One worker serves every document: starting one (fetching and compiling its
// script) costs more than parsing a whole map.
let worker: PDFWorker | null = null;

function loadPdfjs(): Promise<Pdfjs> {
  pdfjs ??= import('pdfjs-dist').then(
    (lib) => {
      lib.GlobalWorkerOptions.workerSrc = PDF_WORKER_PATH;
      return lib;
    },
    (failure: unknown) => {
      // a chunk that failed to arrive is asked for again next time
      pdfjs = null;
      throw failure;
    },
  );
  return pdfjs;
}

function sharedWorker(lib: Pdfjs): PDFWorker {
  if (!worker || worker.destroyed) worker = new lib.PDFWorker();
  return worker;
}

/** Starts fetching pdf.js and its worker, so that they are ready when the file arrives. */
export function preparePdf(): void {
  loadPdfjs().then(sharedWorker, () => {});
}

/** Opens a whole file's bytes, with script evaluation off and the embedded standard fonts. */
export async function openPdf(data: Uint8Array): Promise<PDFDocumentLoadingTask> {
  const lib = await loadPdfjs();
  return lib.getDocument({
    data,
    isEvalSupported: false,
    standardFontDataUrl: PDF_STANDARD_FONTS,
    worker: sharedWorker(lib),
  });
}
