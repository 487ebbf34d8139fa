// The whole release loop in the desktop windows: `make release` builds a
// setup of a newer version, the demo administrator publishes it from the
// updates tab, and a student's window of the current version offers it when
// next opened, installs it with the progress bar and the new version starts.
// The updates tab refuses a setup changed after signing before it sends
// anything. A tampered installer, or the signature of another file, published
// past the tab is refused by the window: nothing is written and nothing starts.
import { execFile, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { buildManifest, LINUX_PLATFORM, manifestText, releaseObjectUrl, versionInstallerName } from '../../api/releases';
import { type Desktop, startDesktop } from '../desktop/harness';
import {
  afterTwoFrames,
  E2E_BACKEND_PORT,
  E2E_EXECUTABLE,
  keepScreenshot,
  repoRoot,
  screenshotFile,
  requireBuild,
  signIn,
  startE2eBackend,
  type TestBackend,
  upload,
} from './support';
// @ts-expect-error plain ES module without types
import { signRelease } from '../../../scripts/sign-release.mjs';

const RELEASE_DIR = path.join(repoRoot, 'build-desktop-e2e/release');
const CURRENT: string = JSON.parse(
  execFileSync('node', [path.join(repoRoot, 'scripts/config.mjs'), 'json']).toString(),
).VERSION;
const [major, minor, patch] = CURRENT.split('.').map(Number);
const NEXT = `${major}.${minor}.${patch + 1}`;

const PROMPT_TITLE = 'return document.querySelector(".aviso-atualizacao strong")?.textContent';
const FAILED = 'Não foi possível atualizar agora. Verifique sua internet e tente de novo.';
const REFUSED =
  'A assinatura não confere com este instalador ou com a chave de atualização deste app. ' +
  'Nada foi publicado: use o instalador e o .sig gerados juntos.';

async function until<T>(probe: () => T | null | undefined | false, timeoutMs: number, what: string): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Presses "Atualizar agora" and answers the prompt's second line when the
 * progress bar first shows, or, with `untilFailure`, when the install fails.
 * (A successful install ends the page with the host.)
 */
function install(desktop: Desktop, untilFailure = false): Promise<string> {
  return desktop.executeAsync<string>(`
    const done = arguments[arguments.length - 1];
    const look = () => {
      const line = document.querySelector('.aviso-atualizacao-texto > span')?.textContent;
      const bar = document.querySelector('.aviso-atualizacao .barra');
      if (${untilFailure} ? line === ${JSON.stringify(FAILED)} : bar) done(line);
    };
    new MutationObserver(look).observe(document.body, { subtree: true, childList: true, characterData: true });
    [...document.querySelectorAll('.aviso-atualizacao button')]
      .find((b) => b.textContent === 'Atualizar agora').click();
  `);
}

/** The process that listens on a loopback TCP port, by its id. */
function listenerOf(port: number): number {
  const hexPort = port.toString(16).toUpperCase().padStart(4, '0');
  const inodes = new Set<string>();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of fs.readFileSync(table, 'utf8').split('\n').slice(1)) {
      const cells = line.trim().split(/\s+/);
      // local address, state 0A (listening), inode
      if (cells[1]?.endsWith(`:${hexPort}`) && cells[3] === '0A') inodes.add(cells[9]);
    }
  }
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      for (const fd of fs.readdirSync(`/proc/${entry}/fd`)) {
        const target = fs.readlinkSync(`/proc/${entry}/fd/${fd}`);
        if (inodes.has(/^socket:\[(\d+)\]$/.exec(target)?.[1] ?? '')) return Number(entry);
      }
    } catch {
      // gone, or not ours to read
    }
  }
  throw new Error(`nothing listens on port ${port}`);
}

/** Processes started from programs under `folder` (or from `folder` itself when it is one), by their ids. */
function processesUnder(folder: string): number[] {
  const pids: number[] = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = fs.readlinkSync(`/proc/${entry}/exe`);
      if (exe === folder || exe.startsWith(folder + path.sep)) pids.push(Number(entry));
    } catch {
      // gone, or not ours to read
    }
  }
  return pids;
}

describe('the release loop in the desktop windows', () => {
  let backend: TestBackend;
  let work: string;
  let setupFile: string;
  const desktops: Desktop[] = [];

  const open = async (home: string, env: Record<string, string> = {}) => {
    const desktop = await startDesktop({ executable: E2E_EXECUTABLE, home, env, screen: { width: 1240, height: 820 } });
    desktops.push(desktop);
    return desktop;
  };

  beforeAll(async () => {
    requireBuild();
    // A newer release of this very build, for the test back end's address.
    await promisify(execFile)('make', ['-s', 'release', `VERSION=${NEXT}`], {
      cwd: repoRoot,
      env: {
        ...process.env,
        BACKEND_URL: `http://127.0.0.1:${E2E_BACKEND_PORT}`,
        RELEASE_DIR,
        JOBS: process.env.JOBS ?? '3',
      },
      maxBuffer: 64 * 1024 * 1024,
    });
    setupFile = path.join(RELEASE_DIR, versionInstallerName(NEXT));
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-release-loop-'));
    backend = await startE2eBackend();
  }, 900_000);

  afterEach(async () => {
    // The versions that the setups started, before their X servers go.
    for (const pid of processesUnder(work)) {
      try {
        process.kill(pid, 'SIGTERM');
      } catch {
        // already ended
      }
    }
    for (const desktop of desktops.splice(0)) await desktop.stop();
  });

  afterAll(async () => {
    await backend?.stop();
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  it('publishes from the updates tab; the student’s window offers the release when opened and installs it', async () => {
    const studentHome = path.join(work, 'aluno');
    fs.mkdirSync(studentHome);
    const installed = path.join(studentHome, 'data/orvane-dezi', NEXT, 'orvane-dezi');

    // The student is signed in before anything is published: the window's
    // check has been answered and handled, and shows no prompt.
    let student = await open(studentHome);
    await signIn(student, backend, 'aluno@example.com');
    await student.waitFor('return document.documentElement.dataset.verificacoesDeAtualizacao');
    await afterTwoFrames(student);
    expect(await student.execute('return document.querySelector(".aviso-atualizacao") === null')).toBe(true);
    await student.endSession();

    // The administrator publishes the setup and its signature from the updates tab.
    const admin = await open(fs.mkdtempSync(path.join(work, 'admin-')));
    await signIn(admin, backend, 'admin@example.com');
    await admin.execute('location.hash = "#/admin/atualizacoes"');
    await admin.waitFor('return document.querySelector(".atualizacoes-admin input[type=file]")');
    // First a copy of the setup changed after signing, under its own name: the
    // tab checks it against the signature with the updater's key and sends nothing.
    const tampered = path.join(fs.mkdtempSync(path.join(work, 'adulterado-')), path.basename(setupFile));
    const bytes = fs.readFileSync(setupFile);
    bytes[bytes.length - 1000] ^= 0x01;
    fs.writeFileSync(tampered, bytes);
    await admin.keys('.atualizacoes-admin input[type=file]', tampered);
    await admin.keys('.atualizacoes-admin input[type=file]', `${setupFile}.sig`);
    await admin.waitFor(`return document.querySelector(".form-botoes .btn-pri")?.textContent === "Publicar versão ${NEXT}"`);
    await admin.click('.form-botoes .btn-pri');
    expect(await admin.waitFor<string>('return document.querySelector(".alerta-erro[role=status]")?.textContent')).toBe(
      REFUSED,
    );
    await keepScreenshot(admin, 'desktop-atualizacoes-recusada');
    expect((await fetch(releaseObjectUrl(backend.url, 'latest.json'))).ok).toBe(false);
    expect((await fetch(releaseObjectUrl(backend.url, versionInstallerName(NEXT)))).ok).toBe(false);
    // Then the setup as `make release` signed it.
    await admin.keys('.atualizacoes-admin input[type=file]', setupFile);
    await admin.keys('.atualizacoes-admin textarea', 'Esquemas novos e correções.');
    await admin.waitFor(`return document.querySelector(".form-botoes .btn-pri")?.textContent === "Publicar versão ${NEXT}"`);
    await keepScreenshot(admin, 'desktop-atualizacoes-pronta');
    await admin.click('.form-botoes .btn-pri');
    await admin.waitFor('return document.querySelector(".alerta-ok")?.textContent', 60_000);
    await admin.waitFor(
      `return [...document.querySelectorAll(".versoes strong")].some((s) => s.textContent === "${NEXT}")`,
      20_000,
    );
    await admin.execute('document.querySelector(".abas-admin").scrollIntoView()');
    await keepScreenshot(admin, 'desktop-atualizacoes-publicada');
    await admin.endSession();

    // Opened again, the student's window offers the release, still signed in.
    student = await open(studentHome);
    expect(await student.waitFor<string>(PROMPT_TITLE)).toBe(`Nova versão ${NEXT} disponível`);
    expect(await student.execute('return !!document.querySelector("aside.lateral")')).toBe(true);
    expect(await student.execute('return document.querySelector(".aviso-atualizacao-texto > span").textContent')).toBe(
      'Esquemas novos e correções.',
    );
    await keepScreenshot(student, 'desktop-aviso-atualizacao');

    // The back end holds still while the download starts, so the bar is seen
    // before the host hands over to the setup and ends.
    const server = listenerOf(E2E_BACKEND_PORT);
    process.kill(server, 'SIGSTOP');
    try {
      expect(await install(student)).toMatch(/^Baixando…/);
      await keepScreenshot(student, 'desktop-instalando');
    } finally {
      process.kill(server, 'SIGCONT');
    }

    // The setup installs the new version into the student's folder and starts it.
    const [pid] = await until(() => processesUnder(installed)[0] !== undefined && processesUnder(installed), 30_000, 'the new version');
    expect(fs.readlinkSync(path.join(studentHome, 'data/orvane-dezi/current'))).toBe(NEXT);
    const windowName = await until(
      () => {
        try {
          const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], {
            env: { ...process.env, DISPLAY: student.display },
          })
            .toString()
            .trim()
            .split('\n');
          return execFileSync('xdotool', ['getwindowname', ids[0]], { env: { ...process.env, DISPLAY: student.display } })
            .toString()
            .trim();
        } catch {
          return null;
        }
      },
      30_000,
      'the new version’s window',
    );
    expect(windowName).toBe('Orvane Dezi');
    await new Promise((r) => setTimeout(r, 3000));
    execFileSync('import', ['-window', 'root', screenshotFile('desktop-nova-versao')], {
      env: { ...process.env, DISPLAY: student.display },
    });
  });

  it.each([
    [
      'a tampered installer',
      (setup: Buffer, key: unknown) => {
        const signature = signRelease(setup, key, versionInstallerName('9.0.0'));
        const tampered = Buffer.from(setup);
        tampered[tampered.length - 1000] ^= 0x01;
        return { installer: tampered, signature };
      },
    ],
    [
      'the signature of another file',
      (setup: Buffer, key: unknown) => ({
        installer: setup,
        signature: signRelease(Buffer.concat([setup, Buffer.from('\n')]), key, versionInstallerName('9.0.0')),
      }),
    ],
  ])('refuses %s: nothing is written or started', async (_what, make) => {
    const key = JSON.parse(fs.readFileSync(path.join(repoRoot, '.local/updater.key.json'), 'utf8'));
    const { installer, signature } = make(fs.readFileSync(setupFile), key);
    await upload(backend, 'atualizacoes', versionInstallerName('9.0.0'), installer, 'application/octet-stream');
    const manifest = buildManifest({ version: '9.0.0', notes: '', signature, backendUrl: backend.url, platform: LINUX_PLATFORM });
    await upload(backend, 'atualizacoes', 'latest.json', manifestText(manifest), 'application/json');

    const home = fs.mkdtempSync(path.join(work, 'recusa-'));
    const tmp = path.join(home, 'tmp');
    fs.mkdirSync(tmp);
    const student = await open(home, { TMPDIR: tmp });
    expect(await student.waitFor<string>(PROMPT_TITLE)).toBe('Nova versão 9.0.0 disponível');
    expect(await install(student, true)).toBe(FAILED);
    // The window is still there, offering the update again.
    expect(await student.execute('return [...document.querySelectorAll(".aviso-atualizacao button")].length')).toBe(2);
    expect(fs.readdirSync(tmp)).toEqual([]);
    expect(fs.existsSync(path.join(home, 'data/orvane-dezi'))).toBe(false);
    expect(processesUnder(home)).toEqual([]);
  });
});
