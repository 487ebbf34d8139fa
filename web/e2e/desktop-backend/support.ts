// Shared set-up of the desktop tests against the local back end.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll } from 'vitest';
import { type Desktop, startDesktop } from '../desktop/harness';
import { startBackend, type LocalBackend } from '../support/backend';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
/** The port the dedicated build's policy and updater endpoint admit (scripts/build-desktop-e2e.sh). */
export const E2E_BACKEND_PORT = Number(process.env.ORVANE_E2E_PORT || 54391);
export const E2E_EXECUTABLE =
  process.env.ORVANE_E2E_EXECUTABLE ??
  path.join(repoRoot, 'build-desktop-e2e/host/orvane-dezi-automation');

export type { LocalBackend as TestBackend } from '../support/backend';

const screenshotDir = path.join(repoRoot, 'web/test-results');

/** The path of web/test-results/NAME.png; the folder is made here, whichever test writes first. */
export function screenshotFile(name: string): string {
  fs.mkdirSync(screenshotDir, { recursive: true });
  return path.join(screenshotDir, `${name}.png`);
}

/** Keeps the window's picture as web/test-results/NAME.png. */
export async function keepScreenshot(desktop: Desktop, name: string): Promise<void> {
  const picture = await desktop.screenshot();
  fs.writeFileSync(screenshotFile(name), picture);
}

export function startE2eBackend() {
  return startBackend({ port: E2E_BACKEND_PORT });
}

export function requireBuild(): void {
  if (!fs.existsSync(E2E_EXECUTABLE)) {
    throw new Error(`no dedicated desktop build at ${E2E_EXECUTABLE}: run scripts/build-desktop-e2e.sh`);
  }
}

/** Waits for the page's next two frames: a state set before is on screen by then. */
export function afterTwoFrames(desktop: Desktop): Promise<unknown> {
  return desktop.executeAsync(
    'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
  );
}

/** Puts an object into a bucket of the back end with the service key. */
export async function upload(
  backend: { url: string; serviceKey: string },
  bucket: string,
  name: string,
  body: Uint8Array | string,
  contentType: string,
): Promise<void> {
  const res = await fetch(`${backend.url}/storage/v1/object/${bucket}/${name}`, {
    method: 'POST',
    headers: {
      apikey: backend.serviceKey,
      Authorization: `Bearer ${backend.serviceKey}`,
      'Content-Type': contentType,
      'x-upsert': 'true',
    },
    body: typeof body === 'string' ? body : new Blob([body as Uint8Array<ArrayBuffer>]),
  });
  if (!res.ok) throw new Error(`upload of ${name} failed: ${res.status} ${await res.text()}`);
}

/** Signs in through the window's sign-in screen with the code from the outbox, up to the shell. */
export async function signIn(desktop: Desktop, backend: LocalBackend, email: string): Promise<void> {
  await desktop.waitFor('return document.querySelector("#email")');
  await desktop.keys('#email', email);
  await desktop.click('button[type="submit"]');
  // Once the code field shows, this request's code is the last one e-mailed,
  // not the one of an earlier sign-in.
  await desktop.waitFor('return document.querySelector("#codigo")');
  const code = await backend.lastCode(email);
  // the sixth digit submits by itself
  await desktop.keys('#codigo', code);
  await desktop.waitFor('return document.querySelector("aside.lateral")');
}

/**
 * The window of the dedicated build at its usual size, with the demo student
 * signed in; `env` reaches the host (e.g. PATH with a stand-in opener).
 */
export async function startStudentWindow(backend: LocalBackend, env?: Record<string, string>): Promise<Desktop> {
  const desktop = await startDesktop({ executable: E2E_EXECUTABLE, env });
  try {
    await desktop.setWindowSize(1240, 820);
    await signIn(desktop, backend, 'aluno@example.com');
  } catch (e) {
    await desktop.stop();
    throw e;
  }
  return desktop;
}

export interface WindowOnBackend {
  backend: LocalBackend;
  desktop: Desktop;
}

/**
 * For the tests of a file (or a describe block): the test back end, seeded by
 * `seed`, and the dedicated build's window on it, at its usual size and signed
 * in as `signInAs` when one is given; both handed to `use` before the first
 * test and stopped after the last. With `between`, the back end takes a free
 * port and what `between` starts (e.g. a proxy) holds the port the build
 * talks to, from before the window opens until after it closes.
 */
export function windowOnBackend(
  options: {
    seed?: (backend: LocalBackend) => Promise<void>;
    signInAs?: string;
    between?: (backend: LocalBackend) => Promise<{ stop(): Promise<void> }>;
  },
  use: (started: WindowOnBackend) => unknown,
): void {
  let backend: LocalBackend | undefined;
  let between: { stop(): Promise<void> } | undefined;
  let desktop: Desktop | undefined;
  beforeAll(async () => {
    requireBuild();
    backend = options.between ? await startBackend() : await startE2eBackend();
    await options.seed?.(backend);
    between = await options.between?.(backend);
    desktop = await startDesktop({ executable: E2E_EXECUTABLE });
    if (options.signInAs) {
      await desktop.setWindowSize(1240, 820);
      await signIn(desktop, backend, options.signInAs);
    }
    await use({ backend, desktop });
  });
  afterAll(async () => {
    try {
      await desktop?.stop();
    } finally {
      try {
        await between?.stop();
      } finally {
        await backend?.stop();
      }
    }
  });
}
