// The lint that keeps the front end's folders apart catches each kind of crossing.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
// @ts-expect-error plain ES module without types
import { crossings } from '../../scripts/lint-web.mjs';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-layers-'));
afterAll(() => fs.rmSync(dir, { recursive: true, force: true }));

const files: Record<string, string> = {
  'api/ok.ts': "import { x } from './other';",
  'api/up.ts': "import { y } from '../frame/router';",
  'frame/App.tsx': "import { HomeScreen } from '../study/HomeScreen';",
  'frame/Shell.tsx': "import { AdminArea } from '../admin/AdminArea';",
  'study/Home.tsx': "import { api } from '../api/instance';\nimport { Modal } from '../frame/Modal';",
  'study/lazy.ts': "const m = import('../viewers/PdfViewer');",
  'viewers/Card.tsx': "export { MaterialCard } from '../study/MaterialCard';",
  'admin/Out.ts': "import '../../scripts/x.mjs';",
  'admin/Out.test.ts': "import '../../scripts/x.mjs';",
};

it('lists each import across the layers, and only those', () => {
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  expect((crossings(dir) as string[]).sort()).toEqual([
    "admin/Out.ts: imports ../../scripts/x.mjs, outside the front end's layers",
    'api/up.ts: api/ must not import frame/ (../frame/router)',
    'frame/Shell.tsx: frame/ must not import admin/ (../admin/AdminArea)',
    'study/lazy.ts: study/ must not import viewers/ (../viewers/PdfViewer)',
    'viewers/Card.tsx: viewers/ must not import study/ (../study/MaterialCard)',
  ]);
});

it('finds nothing across the layers of the front end itself', () => {
  expect(crossings()).toEqual([]);
});
