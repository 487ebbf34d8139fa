// A module of a test's own with sectioned materials, so that the organisation
// tests do not depend on the demo catalogue.
import { adminModule, service } from './adminMaterials';
import type { LocalBackend } from './backend';

/** Creates the module with one published link per [title, section], in that order; answers its id. */
export async function moduleWithSections(
  backend: LocalBackend,
  nome: string,
  materiais: ReadonlyArray<readonly [string, string | null]>,
): Promise<string> {
  const setorId = await adminModule(backend, nome);
  const rows = materiais.map(([titulo, secao], ordem) => ({
    setor_id: setorId,
    titulo,
    secao,
    tipo: 'link',
    link_url: 'https://example.com/',
    ordem,
    publicado: true,
  }));
  const res = await service(backend, '/rest/v1/materiais', { method: 'POST', body: JSON.stringify(rows) });
  if (!res.ok) throw new Error(`materials of ${nome}: ${res.status} ${await res.text()}`);
  return setorId;
}
