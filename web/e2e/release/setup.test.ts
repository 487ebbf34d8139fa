// The self-installing Linux setup that `make release` makes, packed here around
// a stand-in application that records how it was started: it installs into
// the user's folder, replaces the installed version at once, starts the new
// one, and refuses a damaged file or a system without a needed library
// before touching what is installed.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');

let work: string;
let home: string;
const data = () => path.join(home, '.local/share');
const installed = (...p: string[]) => path.join(data(), 'orvane-dezi', ...p);
const record = () => path.join(work, 'started.txt');

/** A setup of `version` whose application writes its version and arguments to started.txt. */
function pack(version: string, app?: (dir: string) => void): string {
  const files = fs.mkdtempSync(path.join(work, 'files-'));
  if (app) app(files);
  else {
    fs.writeFileSync(
      path.join(files, 'orvane-dezi'),
      `#!/bin/sh\nprintf '%s\\n' ${version} "$@" > '${record()}'\n`,
      { mode: 0o755 },
    );
  }
  fs.writeFileSync(path.join(files, 'orvane-dezi.png'), 'png');
  const out = path.join(work, `Orvane-Duvo_${version}_x64-setup.exe`);
  execFileSync('bash', [path.join(repoRoot, 'scripts/pack-release.sh'), files, version, out]);
  return out;
}

function run(setup: string, ...args: string[]): { status: number; stderr: string } {
  try {
    execFileSync('sh', [setup, ...args], { env: { PATH: process.env.PATH, HOME: home }, stdio: 'pipe' });
    return { status: 0, stderr: '' };
  } catch (e) {
    const failure = e as { status: number; stderr: Buffer };
    return { status: failure.status, stderr: failure.stderr.toString() };
  }
}

async function started(): Promise<string[]> {
  const end = Date.now() + 10_000;
  while (!fs.existsSync(record())) {
    if (Date.now() > end) throw new Error('the application was not started');
    await new Promise((r) => setTimeout(r, 50));
  }
  await new Promise((r) => setTimeout(r, 50));
  return fs.readFileSync(record(), 'utf8').trimEnd().split('\n');
}

beforeEach(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-setup-'));
  home = path.join(work, 'home');
  fs.mkdirSync(home);
});

afterEach(() => {
  fs.rmSync(work, { recursive: true, force: true });
});

describe('the Linux setup', () => {
  it('installs into the user folder with a menu entry and starts the application', async () => {
    expect(run(pack('0.3.6'))).toEqual({ status: 0, stderr: '' });
    expect(fs.readlinkSync(installed('current'))).toBe('0.3.6');
    expect(fs.readdirSync(installed('0.3.6')).sort()).toEqual(['orvane-dezi', 'orvane-dezi.png']);
    expect(fs.realpathSync(path.join(home, '.local/bin/orvane-dezi'))).toBe(installed('0.3.6', 'orvane-dezi'));
    const entry = fs.readFileSync(path.join(data(), 'applications/orvane-dezi.desktop'), 'utf8');
    expect(entry).toContain(`Exec="${installed('current', 'orvane-dezi')}"`);
    expect(fs.existsSync(path.join(data(), 'icons/hicolor/256x256/apps/orvane-dezi.png'))).toBe(true);
    expect(await started()).toEqual(['0.3.6']);
  });

  it('as an update: replaces the installed version, removes itself and starts the new one with its arguments', async () => {
    expect(run(pack('0.3.6'), '/P').status).toBe(0);
    expect(fs.existsSync(record())).toBe(false);

    // As the updater leaves it: alone in a folder of its own, its starter gone at once.
    const folder = fs.mkdtempSync(path.join(work, 'Orvane Dezi-0.3.6-updater-'));
    const setup = path.join(folder, 'Orvane Dezi-0.3.7-installer');
    fs.renameSync(pack('0.3.7'), setup);
    spawn('sh', ['-c', '"$0" /P /UPDATE /R /ARGS --perfil "a b" &', setup], {
      env: { PATH: process.env.PATH, HOME: home },
      stdio: 'ignore',
    });

    expect(await started()).toEqual(['0.3.7', '--perfil', 'a b']);
    expect(fs.readlinkSync(installed('current'))).toBe('0.3.7');
    expect(fs.readdirSync(installed()).sort()).toEqual(['0.3.7', 'current']);
    expect(fs.existsSync(folder)).toBe(false);
  });

  it.each([
    [
      'a damaged download',
      (setup: string) => {
        const bytes = fs.readFileSync(setup);
        bytes[bytes.length - 20] ^= 0xff;
        fs.writeFileSync(setup, bytes);
      },
      'o instalador está incompleto ou corrompido. Baixe-o de novo.',
    ],
    [
      'a cut download',
      (setup: string) => fs.truncateSync(setup, fs.statSync(setup).size - 100),
      'o instalador está incompleto ou corrompido. Baixe-o de novo.',
    ],
  ])('refuses %s and keeps the installed version', (_what, damage, message) => {
    expect(run(pack('0.3.6'), '/P').status).toBe(0);
    const setup = pack('0.3.7');
    damage(setup);
    const { status, stderr } = run(setup, '/P', '/UPDATE', '/R');
    expect(status).toBe(1);
    expect(stderr).toContain(message);
    expect(fs.readlinkSync(installed('current'))).toBe('0.3.6');
    expect(fs.readdirSync(installed()).sort()).toEqual(['0.3.6', 'current']);
  });

  it('refuses an application whose system library is missing, naming it, and keeps the installed version', () => {
    expect(run(pack('0.3.6'), '/P').status).toBe(0);
    const setup = pack('0.3.7', (dir) => {
      // A program linked against a library that this system does not have.
      const lib = fs.mkdtempSync(path.join(work, 'lib-'));
      fs.writeFileSync(path.join(lib, 'falta.c'), 'int falta(void) { return 1; }\n');
      fs.writeFileSync(path.join(lib, 'main.c'), 'int falta(void);\nint main(void) { return falta(); }\n');
      execFileSync('cc', ['-shared', '-fPIC', '-o', path.join(lib, 'libfalta.so'), path.join(lib, 'falta.c')]);
      execFileSync('cc', ['-o', path.join(dir, 'orvane-dezi'), path.join(lib, 'main.c'), `-L${lib}`, '-lfalta']);
      fs.rmSync(lib, { recursive: true });
    });
    const { status, stderr } = run(setup, '/P', '/UPDATE', '/R');
    expect(status).toBe(1);
    expect(stderr).toContain('faltam bibliotecas do sistema: libfalta.so');
    expect(fs.readlinkSync(installed('current'))).toBe('0.3.6');
    expect(fs.existsSync(record())).toBe(false);
  });
});
