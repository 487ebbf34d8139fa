// Drives the real desktop window in tests: a private X server, WebKit's
// WebDriver server and one session on the test build of the host
// (build/host/orvane-dezi-automation). Each desktop test file starts its own
// and stops it when done, so suites running side by side never meet.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
// @ts-expect-error plain ES module without types
import { freePort } from '../../../scripts/lib/processes.mjs';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

export const AUTOMATION_EXECUTABLE =
  process.env.ORVANE_AUTOMATION_EXECUTABLE ??
  path.join(repoRoot, 'build/host/orvane-dezi-automation');

export interface DesktopOptions {
  /** The host build to drive; defaults to build/host/orvane-dezi-automation. */
  executable?: string;
  /** Screen size of the private X server. */
  screen?: { width: number; height: number };
  /** An existing home folder to reuse (keeps local storage between sessions). */
  home?: string;
  /** How long to wait for the window's page to finish loading (ms). */
  loadTimeout?: number;
  /** Extra environment for the driver and the host it starts (e.g. PATH with stand-in programs). */
  env?: Record<string, string>;
}

export interface ElementRef {
  readonly id: string;
}

export interface Desktop {
  readonly display: string;
  readonly home: string;
  readonly sessionId: string;
  /** Runs `script` as a function body in the page; its return value comes back. */
  execute<T = unknown>(script: string, ...args: unknown[]): Promise<T>;
  /** Like execute, but the script calls `arguments[arguments.length - 1](value)` to answer. */
  executeAsync<T = unknown>(script: string, ...args: unknown[]): Promise<T>;
  title(): Promise<string>;
  url(): Promise<string>;
  /** Opens `url` in the window as the driver does, not as a script of the page. */
  navigate(url: string): Promise<void>;
  /** The page's window as a PNG. */
  screenshot(): Promise<Buffer>;
  /** Resizes the window, e.g. to look at a screen at a narrow width. */
  setWindowSize(width: number, height: number): Promise<void>;
  find(selector: string): Promise<ElementRef>;
  findAll(selector: string): Promise<ElementRef[]>;
  text(element: ElementRef): Promise<string>;
  click(element: ElementRef | string): Promise<void>;
  /** Types `text` into the element (special keys as WebDriver code points, e.g. "\uE007" Enter). */
  keys(element: ElementRef | string, text: string): Promise<void>;
  /** Waits until `script` returns a truthy value; that value comes back. */
  waitFor<T = unknown>(script: string, timeoutMs?: number): Promise<T>;
  /** Ends the WebDriver session (the host's window closes). */
  endSession(): Promise<void>;
  /** Ends the session if needed and stops the driver and the X server. */
  stop(): Promise<void>;
}

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// A window painted without GL compositing (the host's choice on a machine
// without a GPU) is snapshot at the page's next paint, which a still page
// never makes: a pixel whose shade flickers for two seconds gives it one.
const REPAINT_SOON = `
  const mark = document.createElement('div');
  mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
  document.documentElement.appendChild(mark);
  let n = 0;
  const timer = setInterval(() => {
    mark.style.background = n++ % 2 ? 'rgba(0,0,0,0.01)' : 'rgba(0,0,0,0.02)';
    if (n > 40) { clearInterval(timer); mark.remove(); }
  }, 50);`;

/** Starts Xvfb on a display it picks itself (-displayfd). */
function startXvfb(width: number, height: number): Promise<{ proc: ChildProcess; display: string }> {
  return new Promise((resolve, reject) => {
    const proc = spawn(
      'Xvfb',
      ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'],
      { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] },
    );
    let out = '';
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      reject(new Error('Xvfb gave no display'));
    }, 10_000);
    proc.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    (proc.stdio[3] as NodeJS.ReadableStream).on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('\n')) {
        clearTimeout(timer);
        resolve({ proc, display: `:${out.trim()}` });
      }
    });
  });
}

function stopProcess(proc: ChildProcess | undefined, timeoutMs = 5000): Promise<void> {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => proc.kill('SIGKILL'), timeoutMs);
    proc.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    proc.kill('SIGTERM');
  });
}

class WebDriverError extends Error {
  constructor(
    readonly error: string,
    message: string,
  ) {
    super(`${error}: ${message}`);
  }
}

/**
 * Removes a test's home folder. The web view's helper processes may go on
 * writing their caches for a while after the window is gone, more so on a busy
 * machine; a folder still in use then is left to the system's temporary-file
 * clean-up rather than failing the test.
 */
export function removeTestFolder(folder: string): void {
  try {
    fs.rmSync(folder, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (e) {
    console.warn(`left ${folder} behind: ${(e as Error).message}`);
  }
}

export async function startDesktop(options: DesktopOptions = {}): Promise<Desktop> {
  const executable = options.executable ?? AUTOMATION_EXECUTABLE;
  if (!fs.existsSync(executable)) {
    throw new Error(`no host test build at ${executable}: run \`make build\``);
  }
  const screen = options.screen ?? { width: 1600, height: 1000 };
  const ownHome = !options.home;
  const home = options.home ?? fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-desktop-'));
  const runtimeDir = path.join(home, 'run');
  fs.mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });

  const { proc: xvfb, display } = await startXvfb(screen.width, screen.height);
  let driver: ChildProcess | undefined;
  let sessionId = '';
  const stopAll = async () => {
    await stopProcess(driver);
    await stopProcess(xvfb);
    if (ownHome) removeTestFolder(home);
  };

  try {
    const port = await freePort();
    driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      stdio: 'ignore',
      env: {
        PATH: process.env.PATH ?? '/usr/bin:/bin',
        DISPLAY: display,
        HOME: home,
        XDG_DATA_HOME: path.join(home, 'data'),
        XDG_CACHE_HOME: path.join(home, 'cache'),
        XDG_CONFIG_HOME: path.join(home, 'config'),
        XDG_RUNTIME_DIR: runtimeDir,
        ...options.env,
      },
    });
    const base = `http://127.0.0.1:${port}`;

    const call = async <T>(method: string, route: string, body?: unknown): Promise<T> => {
      const res = await fetch(base + route, {
        method,
        headers: body === undefined ? undefined : { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const json = (await res.json()) as { value: unknown };
      const value = json.value as { error?: string; message?: string } | null;
      if (!res.ok) throw new WebDriverError(value?.error ?? String(res.status), value?.message ?? '');
      return json.value as T;
    };

    for (let i = 0; ; i++) {
      try {
        const status = await call<{ ready: boolean }>('GET', '/status');
        if (status.ready) break;
      } catch {
        // not listening yet
      }
      if (i > 200) throw new Error('WebKitWebDriver did not start');
      await sleep(50);
    }

    const session = await call<{ sessionId: string }>('POST', '/session', {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary: executable, args: [] } },
      },
    });
    sessionId = session.sessionId;
    const s = (route: string) => `/session/${sessionId}${route}`;
    const ref = (value: Record<string, string>): ElementRef => ({ id: value[ELEMENT_KEY] });

    const desktop: Desktop = {
      display,
      home,
      sessionId,
      execute: (script, ...args) => call('POST', s('/execute/sync'), { script, args }),
      executeAsync: (script, ...args) => call('POST', s('/execute/async'), { script, args }),
      title: () => call('GET', s('/title')),
      url: () => call('GET', s('/url')),
      navigate: async (url) => {
        await call('POST', s('/url'), { url });
      },
      screenshot: async () => {
        // the window's snapshot can lag the page: let two frames paint first
        await call('POST', s('/execute/async'), {
          script: 'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()))',
          args: [],
        });
        await desktop.execute(REPAINT_SOON);
        return Buffer.from(await call<string>('GET', s('/screenshot')), 'base64');
      },
      setWindowSize: async (width, height) => {
        await call('POST', s('/window/rect'), { width, height });
      },
      find: async (selector) => {
        const look = () =>
          call<Record<string, string>>('POST', s('/element'), { using: 'css selector', value: selector });
        try {
          return ref(await look());
        } catch (e) {
          if (!(e instanceof WebDriverError) || e.error !== 'no such element') throw e;
        }
        // A screen may still be loading what it is asked for: wait until it is there.
        await desktop.waitFor(`return document.querySelector(${JSON.stringify(selector)}) !== null`);
        return ref(await look());
      },
      findAll: async (selector) =>
        (
          await call<Record<string, string>[]>('POST', s('/elements'), {
            using: 'css selector',
            value: selector,
          })
        ).map(ref),
      text: (e) => call('GET', s(`/element/${e.id}/text`)),
      click: async (e) => {
        const el = typeof e === 'string' ? await desktop.find(e) : e;
        await call('POST', s(`/element/${el.id}/click`), {});
      },
      keys: async (e, text) => {
        const el = typeof e === 'string' ? await desktop.find(e) : e;
        await call('POST', s(`/element/${el.id}/value`), { text, value: [...text] });
      },
      waitFor: async (script, timeoutMs = 60_000) => {
        const end = Date.now() + timeoutMs;
        for (;;) {
          const value = await desktop.execute(script);
          if (value) return value as never;
          if (Date.now() > end) throw new Error(`timed out waiting for: ${script}`);
          await sleep(50);
        }
      },
      endSession: async () => {
        if (!sessionId) return;
        const id = sessionId;
        sessionId = '';
        try {
          await call('DELETE', `/session/${id}`);
        } catch (e) {
          // The host ends with its window, which the driver may report as gone.
          if (!(e instanceof WebDriverError)) throw e;
        }
      },
      stop: async () => {
        await desktop.endSession();
        await stopAll();
      },
    };
    await desktop.waitFor('return document.readyState === "complete"', options.loadTimeout ?? 20_000);
    return desktop;
  } catch (e) {
    await stopAll();
    throw e;
  }
}
