import { describe, expect, it } from 'vitest';
import {
  buildManifest,
  INSTALLER_FILE_NAME,
  isNewerVersion,
  isVersionText,
  manifestText,
  parseManifest,
  releaseObjectUrl,
  versionInstallerName,
} from './releases';

const base = 'https://abcd.supabase.co';

describe('release names', () => {
  it('names the per-version and the permanent installer', () => {
    expect(versionInstallerName('1.4.0')).toBe('Orvane-Duvo_1.4.0_x64-setup.exe');
    expect(INSTALLER_FILE_NAME).toBe('Orvane-Dezi-instalador.exe');
    expect(releaseObjectUrl(`${base}/`, 'latest.json')).toBe(
      `${base}/storage/v1/object/public/atualizacoes/latest.json`,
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
    ['0.3.7', '0.3.6', true],
    ['0.10.0', '0.9.9', true],
    ['0.3.6', '0.3.6', false],
    ['0.3.5', '0.3.6', false],
    ['x', '0.3.6', false],
  ])('%s newer than %s: %s', (a, b, newer) => {
    expect(isNewerVersion(a, b)).toBe(newer);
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

  it('reads back what it writes and refuses what is not a manifest', () => {
    expect(parseManifest(manifestText(manifest))).toEqual(manifest);
    for (const bad of ['{', '[]', '{"version":"1.0"}', JSON.stringify({ ...manifest, platforms: {} }), null]) {
      expect(parseManifest(bad)).toBeNull();
    }
  });
});
