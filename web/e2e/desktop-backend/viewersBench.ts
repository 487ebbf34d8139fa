// Figures of the PDF reader in the real window against the local back end:
// opening the heavy demo map, drawing its pages at 1400 px, a Ctrl + wheel
// zoom step, a jump far down a long map beside pdf.js drawing that page by
// itself, and the web view's memory over a 500-page map scrolled end to end
// and back. Prints figures; never fails for being slow. ORVANE_E2E_EXECUTABLE
// names another build to measure (e.g. one of main, to set beside this one).
import fs from 'node:fs';
import os from 'node:os';
import { afterAll, beforeAll, describe, it } from 'vitest';
import type { Desktop } from '../desktop/harness';
import { requireBuild, startE2eBackend, type TestBackend } from './support';
import { addMaterial, DEMO, startStudentWindow, tallMap } from './viewerSupport';

const TALL_DENSE_MAP = 'd0000000-0000-4000-8000-0000000005b0';
const LONG_MAP = 'd0000000-0000-4000-8000-0000000005b1';
const LONG_MAP_PAGES = 1321;
const JUMP_TARGET = 1000;
const JUMP_RUNS = 15;
const OPEN_RUNS = 21;
const ZOOM_STEPS = 20;
// Each pass opens the map anew, so that every page is parsed again.
const DRAW_PASSES = 3;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const quantile = (xs: number[], q: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
};
const figure = (name: string, xs: number[], unit = 'ms') =>
  console.log(
    `${name}: median ${quantile(xs, 0.5).toFixed(1)} ${unit}, p95 ${quantile(xs, 0.95).toFixed(1)} ${unit}, ` +
      `min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)} (n=${xs.length})`,
  );

// The figures are wall-clock times: on a shared machine they grow with its load.
const machineLoad = () =>
  `load average ${os.loadavg().map((l) => l.toFixed(1)).join(' / ')} (1, 5, 15 min) on ${os.cpus().length} cores`;

/** Resident memory (KiB) of the web processes that draw on this X display: now and at peak. */
function webProcessMemory(display: string): { rss: number; peak: number } {
  let rss = 0;
  let peak = 0;
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      const env = fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
      if (!env.includes(`DISPLAY=${display}`)) continue;
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      rss += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
      peak += Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0);
    } catch {
      // a process that ended meanwhile
    }
  }
  return { rss, peak };
}

describe('PDF reader figures', () => {
  let backend: TestBackend;
  let desktop: Desktop;

  beforeAll(async () => {
    requireBuild();
    backend = await startE2eBackend();
    await addMaterial(backend, {
      id: TALL_DENSE_MAP,
      setor: DEMO.setorEsquemas,
      titulo: 'Mapa denso de 500 páginas',
      tipo: 'pdf',
      arquivo: 'mapa-denso-500.pdf',
      bytes: tallMap(500, true),
      contentType: 'application/pdf',
    });
    await addMaterial(backend, {
      id: LONG_MAP,
      setor: DEMO.setorEsquemas,
      titulo: `Mapa de ${LONG_MAP_PAGES} páginas`,
      tipo: 'pdf',
      arquivo: 'mapa-longo.pdf',
      bytes: tallMap(LONG_MAP_PAGES),
      contentType: 'application/pdf',
    });
    desktop = await startStudentWindow(backend);
    console.log(`before: ${machineLoad()}`);
  });

  afterAll(async () => {
    console.log(`after: ${machineLoad()}`);
    await desktop?.stop();
    await backend?.stop();
  });

  // Script for the page: pdf.js as the reader loads it (its chunk is named in
  // the material screen's, which the page's entry names), and a material's file.
  const pdfjsInPage = () => `
    const pdfjs = async () => {
      const named = async (file, name) => '/assets/' + (await (await fetch(file)).text()).match(name)[0];
      const screen = await named(document.querySelector('script[type="module"][src]').src, /MaterialScreen-[\\w-]+\\.js/);
      return import(await named(screen, /pdf-[\\w-]+\\.js/));
    };
    const materialBytes = async (id) => {
      const { url } = await (await fetch('${backend.url}/functions/v1/material-url', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', apikey: '${backend.anonKey}',
          Authorization: 'Bearer ' + JSON.parse(localStorage.getItem('orvane.sessao')).access_token },
        body: JSON.stringify({ id }),
      })).json();
      return new Uint8Array(await (await fetch(url)).arrayBuffer());
    };`;

  // From the home screen, so that each open mounts the material screen afresh.
  const open = async (id: string) => {
    await desktop.execute("location.hash = '#/inicio'");
    await desktop.waitFor('return !document.querySelector(".pagina-material")');
    await sleep(300);
    return desktop.executeAsync<number>(`
      const done = arguments[arguments.length - 1];
      const t0 = performance.now();
      const seen = () => document.querySelector('[data-pagina="1"][data-desenho]');
      const observer = new MutationObserver(() => {
        if (seen()) { observer.disconnect(); done(performance.now() - t0); }
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-desenho'] });
      location.hash = '#/material/${id}';`);
  };

  it('opens the heavy map: from the material route to page 1 drawn', async () => {
    // The first open of a session also fetches pdf.js and starts its worker.
    console.log(`open heavy map, first in the session: ${(await open(DEMO.mapaPesado)).toFixed(1)} ms`);
    const times: number[] = [];
    for (let i = 0; i < OPEN_RUNS; i++) times.push(await open(DEMO.mapaPesado));
    figure('open heavy map (route to page 1 drawn)', times);
  });

  it('draws the heavy map pages at 1400 px wide', async () => {
    const result = await desktop.executeAsync<{ first: number[]; again: number[] } | string>(`
      const done = arguments[arguments.length - 1];
      (async () => {
        ${pdfjsInPage()}
        const lib = await pdfjs();
        const bytes = await materialBytes('${DEMO.mapaPesado}');
        const first = [], again = [];
        for (let pass = 0; pass < ${DRAW_PASSES}; pass++) {
          const doc = await lib.getDocument({ data: bytes.slice(), isEvalSupported: false, standardFontDataUrl: '/pdfjs/standard_fonts/' }).promise;
          for (let n = 1; n <= doc.numPages; n++) {
            const page = await doc.getPage(n);
            const natural = page.getViewport({ scale: 1 });
            const viewport = page.getViewport({ scale: 1400 / natural.width });
            for (const list of [first, again]) {
              const c = document.createElement('canvas');
              c.width = Math.floor(viewport.width); c.height = Math.floor(viewport.height);
              const t0 = performance.now();
              await page.render({ canvasContext: c.getContext('2d'), viewport }).promise;
              list.push(performance.now() - t0);
              c.width = 0;
            }
          }
          await doc.destroy();
        }
        return { first, again };
      })().then(done, (e) => done(String(e)));`);
    if (typeof result === 'string') throw new Error(result);
    figure('draw a page at 1400 px, first time (parsing its content included)', result.first);
    figure('draw a page at 1400 px, again', result.again);
  });

  it('zooms a step with Ctrl + wheel', async () => {
    await open(DEMO.mapaPesado);
    await sleep(1000);
    const steps: { sameFrame: boolean; redrawn: number }[] = [];
    for (let i = 0; i < ZOOM_STEPS; i++) {
      steps.push(
        await desktop.executeAsync(`
          const done = arguments[arguments.length - 1];
          const area = document.querySelector('.leitor-area');
          const view = area.getBoundingClientRect();
          const visible = () => [...area.querySelectorAll('[data-pagina]')].filter((b) => {
            const r = b.getBoundingClientRect(); return r.bottom > view.top && r.top < view.bottom;
          });
          const box = visible()[0];
          const b = box.getBoundingClientRect();
          const x = view.left + view.width * 0.4, y = Math.max(b.top, view.top) + 120;
          const fx = (x - b.left) / b.width, fy = (y - b.top) / b.height;
          const before = new Map(visible().map((p) => [p, p.dataset.desenho]));
          const t0 = performance.now();
          area.dispatchEvent(new WheelEvent('wheel', { deltaY: ${i % 2 === 0 ? -100 : 60}, ctrlKey: true, clientX: x, clientY: y, bubbles: true, cancelable: true }));
          requestAnimationFrame(() => {
            const a = box.getBoundingClientRect();
            const sameFrame = Math.abs(a.left + fx * a.width - x) < 1 && Math.abs(a.top + fy * a.height - y) < 1;
            const check = () => {
              const pages = visible();
              if (pages.every((p) => p.dataset.desenho && p.dataset.desenho !== before.get(p))) {
                done({ sameFrame, redrawn: performance.now() - t0 });
              } else setTimeout(check, 2);
            };
            check();
          });`),
      );
      await sleep(300);
    }
    console.log(`zoom step: anchored point in place in the first frame after ${steps.filter((s) => s.sameFrame).length} of ${steps.length} steps`);
    figure('zoom step: visible pages re-drawn', steps.map((s) => s.redrawn));
  });

  it(`jumps to page ${JUMP_TARGET} of a ${LONG_MAP_PAGES}-page map, beside pdf.js drawing that page by itself`, async () => {
    const jumps: number[] = [];
    const queued: number[] = [];
    const alone: { getPage: number; render: number }[] = [];
    for (let run = 0; run < JUMP_RUNS; run++) {
      // The reader, opened afresh and settled at page 1: from the jump to the target page drawn.
      await open(LONG_MAP);
      await desktop.waitFor(`let calm = window.__calm = (window.__calm ?? 0) + 1;
        if (document.querySelector('.leitor-pagina[data-pendente]')) window.__calm = 0;
        return window.__calm > 5;`);
      // (and to the target page queued for drawing: what comes before pdf.js's part)
      const jump = await desktop.executeAsync<{ ms: number; queued: number; width: number }>(`
        const done = arguments[arguments.length - 1];
        const area = document.querySelector('.leitor-area');
        const target = document.querySelector('[data-pagina="${JUMP_TARGET}"]');
        let queued = NaN;
        const observer = new MutationObserver(() => {
          if (Number.isNaN(queued) && target.hasAttribute('data-pendente')) queued = performance.now() - t0;
          if (!target.dataset.desenho) return;
          observer.disconnect();
          done({ ms: performance.now() - t0, queued, width: target.getBoundingClientRect().width });
        });
        observer.observe(target, { attributes: true, attributeFilter: ['data-desenho', 'data-pendente'] });
        const t0 = performance.now();
        area.scrollTop += target.getBoundingClientRect().top - area.getBoundingClientRect().top - area.clientTop;`);
      jumps.push(jump.ms);
      queued.push(jump.queued);
      // pdf.js by itself in the same window, on a document in the state the
      // reader's was at the jump (opened, page 1 drawn, so its fonts loaded):
      // that page at the reader's size.
      const own = await desktop.executeAsync<{ getPage: number; render: number } | string>(`
        const done = arguments[arguments.length - 1];
        (async () => {
          ${pdfjsInPage()}
          const lib = await pdfjs();
          const doc = await lib.getDocument({ data: await materialBytes('${LONG_MAP}'), isEvalSupported: false,
            standardFontDataUrl: '/pdfjs/standard_fonts/' }).promise;
          const draw = async (page) => {
            const natural = page.getViewport({ scale: 1 });
            const scale = Math.min(window.devicePixelRatio || 1, 2, 5000 / ${jump.width});
            const viewport = page.getViewport({ scale: (${jump.width} / natural.width) * scale });
            const c = document.createElement('canvas');
            c.width = Math.floor(viewport.width); c.height = Math.floor(viewport.height);
            await page.render({ canvasContext: c.getContext('2d'), viewport }).promise;
            c.width = 0;
          };
          await draw(await doc.getPage(1));
          const t0 = performance.now();
          const page = await doc.getPage(${JUMP_TARGET});
          const t1 = performance.now();
          await draw(page);
          const t2 = performance.now();
          await doc.destroy();
          return { getPage: t1 - t0, render: t2 - t1 };
        })().then(done, (e) => done(String(e)));`);
      if (typeof own === 'string') throw new Error(own);
      alone.push(own);
    }
    const ownTotal = alone.map((a) => a.getPage + a.render);
    figure(`jump to page ${JUMP_TARGET} of ${LONG_MAP_PAGES}: target page queued for drawing`, queued);
    figure(`jump to page ${JUMP_TARGET} of ${LONG_MAP_PAGES}: target page drawn`, jumps);
    figure(`pdf.js alone, page ${JUMP_TARGET}: getPage + render`, ownTotal);
    figure(`pdf.js alone, page ${JUMP_TARGET}: getPage`, alone.map((a) => a.getPage));
    figure(`pdf.js alone, page ${JUMP_TARGET}: render`, alone.map((a) => a.render));
    console.log(`jump ÷ pdf.js alone, medians: ${(quantile(jumps, 0.5) / quantile(ownTotal, 0.5)).toFixed(2)}`);
  });

  it('keeps memory bounded over a 500-page map scrolled to the end and back', async () => {
    await open(TALL_DENSE_MAP);
    const start = webProcessMemory(desktop.display);
    let highest = start.rss;
    const walk = async (direction: 1 | -1) => {
      for (;;) {
        const moved = await desktop.executeAsync<boolean>(`
          const done = arguments[arguments.length - 1];
          const area = document.querySelector('.leitor-area');
          const top = area.scrollTop;
          area.scrollTop += ${direction} * area.clientHeight;
          const view = area.getBoundingClientRect();
          const t0 = performance.now();
          const check = () => {
            const pending = [...area.querySelectorAll('[data-pagina]')].some((b) => {
              const r = b.getBoundingClientRect();
              return r.bottom > view.top && r.top < view.bottom && !b.dataset.desenho;
            });
            if (!pending || performance.now() - t0 > 3000) done(area.scrollTop !== top);
            else setTimeout(check, 5);
          };
          setTimeout(check, 5);`);
        highest = Math.max(highest, webProcessMemory(desktop.display).rss);
        if (!moved) return;
      }
    };
    await walk(1);
    const atEnd = await desktop.execute<string>('return document.querySelector(".leitor-paginas").textContent');
    await walk(-1);
    const end = webProcessMemory(desktop.display);
    const mib = (kib: number) => `${(kib / 1024).toFixed(0)} MiB`;
    console.log(
      `500-page map scrolled to the end (${atEnd}) and back: web view resident memory ` +
        `${mib(start.rss)} at page 1, highest sampled ${mib(highest)}, peak (VmHWM) ${mib(end.peak)}, ${mib(end.rss)} back at page 1`,
    );
  });
});
