// A stretch of network between the window and the local back end that a test
// can slow down, cut or answer in a failing gateway's place for chosen
// requests: it listens on the port the dedicated build admits (or any port, for
// the browser) and passes everything else on unchanged.
import http from 'node:http';
import type { Desktop } from '../desktop/harness';
import type { LocalBackend } from '../support/backend';
import { afterTwoFrames, E2E_BACKEND_PORT, windowOnBackend } from './support';

export interface Rule {
  /** Which requests: by method, path and query, and body. */
  matches(req: { method: string; url: string; body: string }): boolean;
  /** Held this long before it is passed on (or cut). */
  delayMs?: number;
  /** Cut the connection instead of answering, as a dropped network does. */
  cut?: boolean;
  /** Answer this instead of the back end, as a gateway in front of it does when it fails. */
  answer?: { status: number; type: string; body: string };
}

export interface Network {
  /** Where it listens: the address to give the page as the back end's. */
  url: string;
  rules: Rule[];
  /** Every request that came through, as "METHOD path?query". */
  seen: string[];
  stop(): Promise<void>;
}

export async function startNetwork(port: number, target: string): Promise<Network> {
  const to = new URL(target);
  const rules: Rule[] = [];
  const seen: string[] = [];
  const server = http.createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const request = { method: req.method ?? 'GET', url: req.url ?? '/', body: body.toString('utf8') };
      seen.push(`${request.method} ${request.url}`);
      const rule = rules.find((r) => r.matches(request));
      const pass = () => {
        if (rule?.cut) {
          req.socket.destroy();
          return;
        }
        if (rule?.answer) {
          res.writeHead(rule.answer.status, {
            'content-type': rule.answer.type,
            'access-control-allow-origin': req.headers.origin ?? '*',
          });
          res.end(rule.answer.body);
          return;
        }
        const upstream = http.request(
          {
            host: to.hostname,
            port: to.port,
            method: req.method,
            path: req.url,
            headers: { ...req.headers, host: to.host },
          },
          (answer) => {
            res.writeHead(answer.statusCode ?? 502, answer.headers);
            answer.pipe(res);
          },
        );
        upstream.on('error', () => req.socket.destroy());
        upstream.end(body);
      };
      if (rule?.delayMs) setTimeout(pass, rule.delayMs);
      else pass();
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve());
  });
  return {
    url: `http://127.0.0.1:${(server.address() as { port: number }).port}`,
    rules,
    seen,
    stop: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/**
 * Makes the page forget the requests it has finished and the network the
 * requests it has seen, so that the next wait counts from here. The page
 * forgets first: a request the network sees afterwards then finishes after it
 * too, and its entry is kept, however long the page takes to be told.
 */
export async function forgetRequests(desktop: Desktop, network: Network): Promise<void> {
  await desktop.execute('performance.clearResourceTimings(); performance.setResourceTimingBufferSize(10000);');
  network.seen.length = 0;
}

/**
 * Waits until the page has the whole answer of every request that came
 * through the network since `forgetRequests` (a resource timing entry each),
 * and then for two frames, so whatever the page made of the last answer is on
 * screen.
 */
export async function pageHasEveryAnswer(desktop: Desktop, network: Network): Promise<void> {
  // preflights are the browser's own, and leave no entry
  const targets = network.seen.filter((r) => !r.startsWith('OPTIONS ')).map((r) => r.slice(r.indexOf(' ') + 1));
  await desktop.waitFor(
    `const finished = performance.getEntriesByType('resource').map((e) => { const u = new URL(e.name); return u.pathname + u.search; });
     return ${JSON.stringify(targets)}.every((t) => { const i = finished.indexOf(t); return i >= 0 && finished.splice(i, 1); });`,
  );
  await afterTwoFrames(desktop);
}

export interface WindowBehindNetwork {
  backend: LocalBackend;
  network: Network;
  desktop: Desktop;
}

/**
 * For the tests of a file: a test back end seeded by `seed`, the proxy on the
 * port the dedicated build talks to, and the window at its usual size signed
 * in as `signInAs` through the proxy; handed to `use` before the first test
 * and stopped after the last.
 */
export function windowBehindNetwork(
  options: { seed?: (backend: LocalBackend) => Promise<void>; signInAs: string },
  use: (started: WindowBehindNetwork) => unknown,
): void {
  let network: Network | undefined;
  windowOnBackend(
    { ...options, between: async (backend) => (network = await startNetwork(E2E_BACKEND_PORT, backend.url)) },
    ({ backend, desktop }) => use({ backend, network: network!, desktop }),
  );
}
