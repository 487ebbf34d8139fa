// Shared steps of the study screens' desktop tests: moving between screens,
// waiting for what they show, and keeping screenshots of it when
// ORVANE_SCREENSHOTS names a folder.
import fs from 'node:fs';
import path from 'node:path';
import type { Desktop } from '../desktop/harness';

export const DEMO_STUDENT = 'aluno@example.com';

export const DEMO = {
  carga: 'a0000000-0000-4000-8000-000000000003',
  esquemas: 'a0000000-0000-4000-8000-000000000007',
  naoCarrega: 'b0000000-0000-4000-8000-000000000001',
  carregaDevagar: 'b0000000-0000-4000-8000-000000000002',
  naoLiga: 'b0000000-0000-4000-8000-000000000004',
} as const;

export const WIDE = { width: 1240, height: 820 };
export const NARROW = { width: 380, height: 600 };

/** Moves to a hash route the way a link does. */
export async function go(desktop: Desktop, hash: string): Promise<void> {
  await desktop.execute(`location.hash = ${JSON.stringify(hash)};`);
}

/** Waits until the selector matches; answers its text. */
export function textOf(desktop: Desktop, selector: string, timeoutMs = 60_000): Promise<string> {
  return desktop.waitFor<string>(
    `const e = document.querySelector(${JSON.stringify(selector)}); return e ? e.textContent : null;`,
    timeoutMs,
  );
}

/**
 * Waits until the selector's text is `expected`; answers the text it has then,
 * so that an assertion on the answer shows what was on screen instead.
 */
export async function textBecomes(desktop: Desktop, selector: string, expected: string, timeoutMs = 60_000) {
  const read = `return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null;`;
  try {
    await desktop.waitFor(`return document.querySelector(${JSON.stringify(selector)})?.textContent === ${JSON.stringify(expected)};`, timeoutMs);
    return expected;
  } catch {
    return desktop.execute<string | null>(read);
  }
}

/** Saves the window as NAME-WIDTHxHEIGHT.png at each size, then restores the wide one. */
export async function screenshots(desktop: Desktop, name: string, ready: string): Promise<void> {
  const dir = process.env.ORVANE_SCREENSHOTS;
  if (!dir) return;
  fs.mkdirSync(dir, { recursive: true });
  for (const size of [WIDE, NARROW]) {
    await desktop.setWindowSize(size.width, size.height);
    await desktop.waitFor(`return innerWidth <= ${size.width} && document.querySelector(${JSON.stringify(ready)})`);
    // from the top of the screen, as a person arriving sees it
    await desktop.execute('document.querySelector(".conteudo")?.scrollTo(0, 0);');
    // let the layout and the bars' transitions settle
    await new Promise((r) => setTimeout(r, 400));
    fs.writeFileSync(path.join(dir, `${name}-${size.width}x${size.height}.png`), await desktop.screenshot());
  }
  await desktop.setWindowSize(WIDE.width, WIDE.height);
}
