// How fast the study screens answer in the real window against the local back
// end with the demo data: from the route's change to the screen's content
// drawn, for the home, a module and a guide; and a step's mark, from the click
// to the back end's answer. Prints figures; fails only if a screen never shows.
import { afterAll, beforeAll, describe, it } from 'vitest';
import type { Desktop } from '../desktop/harness';
import { requireBuild, startE2eBackend, startStudentWindow, type TestBackend } from './support';
import { DEMO, go, textBecomes } from './studyPath';

const ROUNDS = 30;
const MARKS = 200;

// In the page: change the hash, and answer the milliseconds until the frame
// after the selector's content appeared.
const OPEN = `
  const [hash, selector, done] = arguments;
  const drawn = (t0) => requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
  const t0 = performance.now();
  const seen = () => document.querySelector(selector);
  const watch = new MutationObserver(() => {
    if (seen()) { watch.disconnect(); drawn(t0); }
  });
  watch.observe(document.body, { childList: true, subtree: true });
  location.hash = hash;`;

// In the page: click a step's marker, and answer the milliseconds until the
// answer of its request arrived.
const MARK = `
  const [selector, done] = arguments;
  performance.clearResourceTimings();
  const t0 = performance.now();
  const watch = new PerformanceObserver((list) => {
    const entry = list.getEntries().find((e) => e.name.endsWith('/rpc/marcar_passo'));
    if (entry) { watch.disconnect(); done(entry.responseEnd - t0); }
  });
  watch.observe({ type: 'resource' });
  document.querySelector(selector).click();`;

const percentile = (sorted: number[], p: number) =>
  sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
const ms = (n: number) => `${n.toFixed(1).padStart(6)} ms`;

describe('study screens, measured', () => {
  let backend: TestBackend;
  let desktop: Desktop;

  beforeAll(async () => {
    requireBuild();
    backend = await startE2eBackend();
    desktop = await startStudentWindow(backend);
  });

  afterAll(async () => {
    try {
      await desktop?.stop();
    } finally {
      await backend?.stop();
    }
  });

  it('opens the home, a module and a guide, and saves step marks', async () => {
    const screens = [
      ['home', '#/inicio', '.grade-modulos'],
      ['module', `#/setor/${DEMO.carga}`, '.item-numero'],
      ['guide', `#/guia/${DEMO.naoCarrega}`, '.passos .passo'],
    ] as const;
    const times: Record<string, number[]> = { home: [], module: [], guide: [] };
    for (let round = -3; round < ROUNDS; round++) {
      await go(desktop, '#/perfil');
      await textBecomes(desktop, '.pagina-topo h1', 'Perfil');
      for (const [name, hash, selector] of screens) {
        const t = await desktop.executeAsync<number>(OPEN, hash, selector);
        if (round >= 0) times[name].push(t); // the first rounds warm up
      }
    }

    const marks: number[] = [];
    const marker = '.passo:nth-child(4) .passo-marcador';
    for (let i = -10; i < MARKS; i++) {
      const t = await desktop.executeAsync<number>(MARK, marker);
      if (i >= 0) marks.push(t);
    }

    const lines = [`study screens in the desktop window, demo data, ${ROUNDS} openings each (goal: median < 100 ms)`];
    for (const [name] of screens) {
      const sorted = times[name].sort((a, b) => a - b);
      lines.push(`  ${name.padEnd(8)} route change to content drawn: median ${ms(percentile(sorted, 50))}   p95 ${ms(percentile(sorted, 95))}`);
    }
    marks.sort((a, b) => a - b);
    lines.push(
      `step mark, click to saved, ${MARKS} marks on loopback (goal: p99 < 20 ms): p50 ${ms(percentile(marks, 50))}   p99 ${ms(percentile(marks, 99))}`,
    );
    console.log(lines.join('\n'));
  });
});
