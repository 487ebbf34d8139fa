// What the viewer tests and benchmarks share: a signed-in student in the
// window, materials added with the service key, and addresses that expire.
import type { Desktop } from '../desktop/harness';
import { upload, type TestBackend } from './support';
// @ts-expect-error plain ES module without types
import { mapaPdf } from '../../../supabase/seed-files/mapa-pdf.mjs';

export { startStudentWindow } from './support';

/** A light map of `pages` pages, made on the spot. */
export function tallMap(pages: number, denso = false): Uint8Array {
  const paginas = Array.from({ length: pages }, (_, i) => `Folha ${i + 1}`);
  return mapaPdf({ titulo: 'Mapa longo de teste', paginas, denso }) as Uint8Array;
}

/** A PDF whose pages have the sizes given, in points; each page is a frame with its number. */
export function pagesOfSizes(sizes: readonly (readonly [number, number])[]): Uint8Array {
  const objects: string[] = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[2] = `<< /Type /Pages /Kids [${sizes.map((_, i) => `${4 + i * 2} 0 R`).join(' ')}] /Count ${sizes.length} >>`;
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>';
  sizes.forEach(([w, h], i) => {
    const content = `4 w 20 20 ${w - 40} ${h - 40} re S BT /F1 36 Tf 40 ${h - 80} Td (${i + 1}) Tj ET`;
    objects[4 + i * 2] =
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + i * 2} 0 R >>`;
    objects[5 + i * 2] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
  });
  let text = '%PDF-1.4\n';
  const offsets: number[] = [];
  for (let i = 1; i < objects.length; i++) {
    offsets[i] = text.length;
    text += `${i} 0 obj\n${objects[i]}\nendobj\n`;
  }
  const xref = text.length;
  text += `xref\n0 ${objects.length}\n0000000000 65535 f \n`;
  for (let i = 1; i < objects.length; i++) text += `${String(offsets[i]).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(text);
}

export const DEMO = {
  mapaPesado: 'd0000000-0000-4000-8000-000000000101',
  videoLongo: 'd0000000-0000-4000-8000-000000000102',
  imagemUsb: 'd0000000-0000-4000-8000-000000000011',
  setorEsquemas: 'a0000000-0000-4000-8000-000000000007',
  setorUsb: 'a0000000-0000-4000-8000-000000000006',
};

function serviceHeaders(backend: TestBackend): Record<string, string> {
  return { apikey: backend.serviceKey, Authorization: `Bearer ${backend.serviceKey}` };
}

/** Stores a file and a published material of a module that names it; answers the material's id. */
export async function addMaterial(
  backend: TestBackend,
  m: { id: string; setor: string; titulo: string; tipo: string; arquivo: string; bytes: Uint8Array | string; contentType: string },
): Promise<string> {
  const path = `${m.setor}/${m.arquivo}`;
  await upload(backend, 'materiais', path, m.bytes, m.contentType);
  const res = await fetch(`${backend.url}/rest/v1/materiais`, {
    method: 'POST',
    headers: { ...serviceHeaders(backend), 'Content-Type': 'application/json', Prefer: 'return=minimal' },
    body: JSON.stringify({
      id: m.id,
      setor_id: m.setor,
      titulo: m.titulo,
      tipo: m.tipo,
      arquivo_path: path,
      tamanho_bytes: m.bytes.length,
      ordem: 90,
      publicado: true,
    }),
  });
  if (!res.ok) throw new Error(`material ${m.titulo}: ${res.status} ${await res.text()}`);
  return m.id;
}

/** A signed address of a stored material file that lives `seconds`. */
export async function signedAddress(backend: TestBackend, path: string, seconds: number): Promise<string> {
  const res = await fetch(`${backend.url}/storage/v1/object/sign/materiais/${path}`, {
    method: 'POST',
    headers: { ...serviceHeaders(backend), 'Content-Type': 'application/json' },
    body: JSON.stringify({ expiresIn: seconds }),
  });
  if (!res.ok) throw new Error(`signing ${path}: ${res.status} ${await res.text()}`);
  const { signedURL } = (await res.json()) as { signedURL: string };
  return `${backend.url}/storage/v1${signedURL}`;
}

/**
 * From now on the page's answers of "material-url" are counted in
 * `window.__enderecos` (and the times its requests start, by Date.now(), are
 * listed in `window.__pedidosEm`), and the next one carries `url` in place of
 * the address the back end gave (the rest of the answer is the back end's).
 */
export async function replaceNextAddress(desktop: Desktop, url: string | null): Promise<void> {
  await desktop.execute(
    `const substituto = arguments[0];
     window.__enderecos = 0;
     window.__pedidosEm = [];
     window.__substituto = substituto;
     if (!window.__fetchOriginal) {
       window.__fetchOriginal = window.fetch;
       window.fetch = async (...args) => {
         const alvo = String(args[0] instanceof Request ? args[0].url : args[0]);
         const pedido = alvo.includes('/functions/v1/material-url');
         if (pedido) window.__pedidosEm.push(Date.now());
         const res = await window.__fetchOriginal(...args);
         if (!pedido) return res;
         window.__enderecos++;
         const troca = window.__substituto;
         if (!troca || !res.ok) return res;
         window.__substituto = null;
         const corpo = await res.json();
         return new Response(JSON.stringify({ ...corpo, url: troca }), { status: 200, headers: res.headers });
       };
     }`,
    url,
  );
}

/** Opens a material as a student does: the module from its address, then a click on the material's card. */
export async function openFromModule(desktop: Desktop, setor: string, id: string): Promise<void> {
  await desktop.execute(`location.hash = '#/setor/${setor}'`);
  const card = `.grade-materiais a.cartao-material[href="#/material/${id}"]`;
  await desktop.waitFor(`return document.querySelector('${card}')`);
  await desktop.click(card);
  await desktop.waitFor('return document.querySelector(".material-titulo h1")');
}
