import { Logo } from './Logo';
// The worker is referenced here so the build always carries it; pdf.js itself
// is loaded only when a PDF is opened.
import pdfWorkerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

export const PDF_WORKER_URL = pdfWorkerUrl;

export function App() {
  return (
    <div className="abertura">
      <Logo grande />
      <div className="carregando">Abrindo…</div>
    </div>
  );
}
