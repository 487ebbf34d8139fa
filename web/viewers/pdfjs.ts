// pdf.js is its own chunk, fetched the first time a PDF is opened, so the
// first screen never pays for it. The worker is the embedded file.
import type { PDFDocumentLoadingTask } from 'pdfjs-dist';
import pdfWorkerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { PDF_STANDARD_FONTS } from './pdfRules';

export type { PDFDocumentProxy, PDFPageProxy, RenderTask } from 'pdfjs-dist';

export const PDF_WORKER_PATH = pdfWorkerUrl;

let pdfjs: Promise<typeof import('pdfjs-dist')> | null = null;

function loadPdfjs(): Promise<typeof import('pdfjs-dist')> {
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

/** Opens a whole file's bytes, with script evaluation off and the embedded standard fonts. */
export async function openPdf(data: Uint8Array): Promise<PDFDocumentLoadingTask> {
  const lib = await loadPdfjs();
  return lib.getDocument({ data, isEvalSupported: false, standardFontDataUrl: PDF_STANDARD_FONTS });
}
