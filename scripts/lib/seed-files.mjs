// The demo data's files (supabase/seed-files): drawn once per checkout into
// .local/seed-files and uploaded through the back end's own storage API.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { run } from './processes.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');

/** The manifest's files, drawn if needed, each with its local path. */
export async function seedFiles() {
  const manifest = JSON.parse(fs.readFileSync(path.join(root, 'supabase', 'seed-files', 'manifest.json'), 'utf8'));
  const dir = path.join(root, '.local', 'seed-files');
  const complete = () => manifest.every((m) => fs.existsSync(path.join(dir, m.file)));
  if (!complete()) {
    // Drawn aside and moved into place whole, and a complete folder is never
    // removed: parallel test runs may race here, and one may be reading it.
    const tmp = `${dir}.tmp-${process.pid}-${Date.now()}`;
    await run('bash', [path.join(root, 'supabase', 'seed-files', 'make.sh'), tmp]);
    if (!complete() && fs.existsSync(dir)) {
      // leftovers of an interrupted run: move them aside before taking the place
      const old = `${dir}.old-${process.pid}-${Date.now()}`;
      try {
        fs.renameSync(dir, old);
        fs.rmSync(old, { recursive: true, force: true });
      } catch {
        // another run moved them already
      }
    }
    try {
      fs.renameSync(tmp, dir);
    } catch {
      // another run put its complete folder in place first
    }
    fs.rmSync(tmp, { recursive: true, force: true });
    if (!complete()) {
      throw new Error(`seed files missing in ${dir}`);
    }
  }
  return manifest.map((m) => ({ ...m, path: path.join(dir, m.file) }));
}

export async function uploadSeedFiles(url, serviceKey) {
  for (const f of await seedFiles()) {
    const res = await fetch(`${url}/storage/v1/object/${f.bucket}/${f.name}`, {
      method: 'POST',
      headers: {
        apikey: serviceKey,
        authorization: `Bearer ${serviceKey}`,
        'content-type': f.contentType,
        'x-upsert': 'true',
        'cache-control': 'max-age=3600',
      },
      body: fs.readFileSync(f.path),
    });
    if (!res.ok) throw new Error(`seed upload ${f.bucket}/${f.name}: ${res.status} ${await res.text()}`);
  }
}
