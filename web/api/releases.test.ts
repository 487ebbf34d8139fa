import { describe, expect, it } from 'vitest';
import {
  buildManifest,
  INSTALLER_FILE_NAME,
  installerDownloadAddress,
  isNewerVersion,
  isVersionText,
  LINUX_PLATFORM,
  manifestText,
  parseManifest,
  platformOfInstaller,
  releaseObjectUrl,
  versionFromInstallerName,
  versionInstallerName,
  WINDOWS_PLATFORM,
} from './releases';

const base = 'https://abcd.supabase.co';

describe('release names', () => {
  it('names the per-version and the permanent installer', () => {
    expect(versionInstallerName('1.4.0')).toBe('Orvane-Duvo_1.4.0_x64-setup.exe');
    expect(INSTALLER_FILE_NAME).toBe('Orvane-Dezi-instalador.exe');
    expect(releaseObjectUrl(`${base}/`, 'latest.json')).toBe(
      `${base}/storage/v1/object/public/atualizacoes/latest.json`,
    );
    expect(installerDownloadAddress(base)).toBe(
      `${base}/storage/v1/object/public/atualizacoes/Orvane-Dezi-instalador.exe?download=Orvane-Dezi-instalador.exe`,
    );
  });

  it.each([
    ['1.2.3', true],
    ['10.0.12', true],
    ['1.2', false],
    ['1.2.3.4', false],
    ['v1.2.3', false],
    ['1.2.3-beta', false],
    [' 1.2.3', false],
  ])('version text %j is %s', (text, ok) => {
    expect(isVersionText(text)).toBe(ok);
  });

  it.each([
    // numbers, not texts
    ['0.3.10', '0.3.9', true],
    ['0.10.0', '0.9.9', true],
    ['2.0.0', '10.0.0', false],
    ['0.3.7', '0.3.6', true],
    ['0.3.6', '0.3.6', false],
    ['0.3.5', '0.3.6', false],
    ['1.0.0', '0.99.99', true],
    // a missing or empty piece counts 0
    ['1.0', '1.0.0', false],
    ['1.0.0', '1.0', false],
    ['1.1', '1.0.9', true],
    ['1..1', '1.0.0', true],
    ['', '0.0.0', false],
    ['0.0.1', '', true],
    // beyond the third piece nothing counts
    ['1.2.3.4', '1.2.3', false],
    ['1.2.4.0', '1.2.3.9', true],
    // a piece that is not a number equals nothing and wins nothing
    ['x', '0.3.6', false],
    ['0.3.6', 'x', false],
    ['1.x.0', '1.0.0', false],
    ['1.0.0', '1.x.0', false],
    ['1.x.0', '1.x.0', false],
    ['2.x', '1.0.0', true],
    ['v1.2.3', '0.0.1', false],
    ['1.2.3-beta', '1.2.2', false],
  ])('%j newer than %j: %s', (a, b, newer) => {
    expect(isNewerVersion(a, b)).toBe(newer);
  });

  it.each([
    ['Orvane-Duvo_1.4.0_x64-setup.exe', '1.4.0'],
    ['Orvane-Duvo_0.3.10_x64-setup.EXE', '0.3.10'],
    ['a_1.2_b_3.4.5_c.exe', '3.4.5'],
    ['x_1.2.3_y_4.5.6_z.exe', '1.2.3'],
    ['setup_1.2.3.exe', null],
    ['1.2.3_setup.exe', null],
    ['Orvane-Dezi-instalador.exe', null],
    ['a_1.2.3.4_b.exe', null],
  ])('the name %j carries the version %j', (name, version) => {
    expect(versionFromInstallerName(name)).toBe(version);
  });

  it.each([
    ['MZ\x90\x00', WINDOWS_PLATFORM],
    ['\x7fELF', LINUX_PLATFORM],
    ['#!/bin/sh', LINUX_PLATFORM],
    ['PK\x03\x04', WINDOWS_PLATFORM],
    ['', WINDOWS_PLATFORM],
  ])('an installer beginning %j is for %s', (head, platform) => {
    expect(platformOfInstaller(Uint8Array.from(head, (c) => c.charCodeAt(0)))).toBe(platform);
  });
});

describe('manifest', () => {
  const manifest = buildManifest({
    version: '1.4.0',
    notes: 'Guias novos · ação\n',
    signature: 'c2lnbmF0dXJl\n',
    backendUrl: base,
    publishedAt: new Date(Date.UTC(2025, 2, 1, 10, 20, 30, 5)),
  });

  it('is written with its members in order, two blanks per level, UTF-8 as itself', () => {
    expect(manifestText(manifest)).toBe(
      [
        '{',
        '  "version": "1.4.0",',
        '  "notes": "Guias novos · ação",',
        '  "pub_date": "2025-03-01T10:20:30.005Z",',
        '  "platforms": {',
        '    "windows-x86_64": {',
        '      "signature": "c2lnbmF0dXJl",',
        `      "url": "${base}/storage/v1/object/public/atualizacoes/Orvane-Duvo_1.4.0_x64-setup.exe"`,
        '    }',
        '  }',
        '}',
      ].join('\n'),
    );
  });

  it('keeps empty notes as the empty text', () => {
    const m = buildManifest({ version: '1.0.0', notes: '  ', signature: 's', backendUrl: base });
    expect(m.notes).toBe('');
    expect(Object.keys(JSON.parse(manifestText(m)))).toEqual(['version', 'notes', 'pub_date', 'platforms']);
  });

  it('names its one platform entry for the installer it points to', () => {
    const linux = buildManifest({ version: '1.4.0', notes: '', signature: 's', backendUrl: base, platform: LINUX_PLATFORM });
    expect(Object.keys(linux.platforms)).toEqual(['linux-x86_64']);
    expect(Object.keys(manifest.platforms)).toEqual(['windows-x86_64']);
    expect(parseManifest(manifestText(linux))).toEqual(linux);
  });

  it('reads back what it writes and refuses what is not a manifest', () => {
    expect(parseManifest(manifestText(manifest))).toEqual(manifest);
    for (const bad of ['{', '[]', '{"version":"1.0"}', JSON.stringify({ ...manifest, platforms: {} }), null]) {
      expect(parseManifest(bad)).toBeNull();
    }
  });
});
