// @vitest-environment jsdom
// The home screen's two searches at the size of a whole school's catalogue:
// 20,000 guides in 200 modules and 50,000 materials, generated here into a
// back end of its own (never into the demo data). Each search is the app's
// own request, through the app's own `BackendApi`, signed in as a student.
import { afterAll, beforeAll, describe, it, vi } from 'vitest';
import type { BackendApi } from '../../api/backend';
import { createStudent, service, signedInApi, startBackend, uniqueEmail, uuid, type LocalBackend } from './support';

const GUIDES = 20_000;
const MATERIALS = 50_000;
const MODULES = 200;
const ROUNDS = 40;
const GOAL_P95_MS = 25;

const DEFECTS = [
  'Não liga', 'Não carrega', 'Sem imagem', 'Sem sinal', 'Reinicia sozinho', 'Trava no logo', 'Touch falhando',
  'Sem áudio', 'Câmera não abre', 'Wi-Fi não conecta', 'Bateria descarrega rápido', 'Esquenta muito',
  'Microfone mudo', 'Alto-falante chiando', 'Não reconhece o chip', 'Biometria falha', 'Tela piscando',
  'Vibração fraca', 'Bluetooth instável', 'GPS impreciso',
];
const MODELS = [
  ['Samsung', 'Galaxy A12'], ['Samsung', 'Galaxy A32'], ['Samsung', 'Galaxy S20'], ['Samsung', 'Galaxy A03s'],
  ['Motorola', 'Moto G9 Play'], ['Motorola', 'Moto E7'], ['Motorola', 'Moto G22'], ['Xiaomi', 'Redmi Note 8'],
  ['Xiaomi', 'Redmi 9A'], ['Xiaomi', 'Poco X3'], ['Apple', 'iPhone 11'], ['Apple', 'iPhone XR'], ['LG', 'LG K62'],
  ['Asus', 'Zenfone 6'],
];
const PARTS = [
  'PMIC', 'CI de carga', 'conector USB-C', 'flex da tela', 'backlight', 'amplificador de potência', 'memória',
  'processador', 'NTC', 'bobina', 'capacitor de desacoplamento', 'filtro de linha', 'cristal de clock',
];
const MATERIAL_KINDS = [
  ['pdf', 'Esquema elétrico'], ['pdf', 'Mapa de tensões'], ['imagem', 'Foto da placa'], ['imagem', 'Boardview'],
  ['video', 'Vídeo-aula'], ['link', 'Manual de serviço'],
];
const AREAS = ['Carga', 'Tela', 'Rede', 'Áudio', 'Câmera', 'Boot', 'Conectores', 'Sensores'];

// The same catalogue on every run.
let seed = 12345;
const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];

const GUIDE_TERMS = ['nao liga', 'carrega', 'a12', 'sem sinal moto', 'pmic', 'reinicia', 'tela piscando', 'câmera', 'g9', 'iphone bateria', 'xyzw'];
const MATERIAL_TERMS = ['esquema a12', 'samsung', 'boardview', 'mapa de tensões', 'g9', 'pmic', 'moto e7 flex', 'vídeo', 'redmi note 8 esquema', 'xyzw'];

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

async function timeEach(terms: string[], search: (t: string) => Promise<unknown[]>): Promise<number[]> {
  for (const t of terms) await search(t); // warm
  const times: number[] = [];
  for (let round = 0; round < ROUNDS; round++) {
    for (const t of terms) {
      const start = performance.now();
      await search(t);
      times.push(performance.now() - start);
    }
  }
  return times.sort((a, b) => a - b);
}

describe('searches at scale', () => {
  let backend: LocalBackend;
  let api: BackendApi;

  beforeAll(async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    backend = await startBackend({ otpRateSeconds: 0 });
    const modules = Array.from({ length: MODULES }, (_, i) => ({
      id: uuid(),
      slug: `modulo-${i}`,
      nome: `${pick(AREAS)} ${i + 1}`,
      ordem: 100 + i,
      grupo: pick(['diagnostico', 'setores', 'biblioteca', 'fundamentos', null]),
    }));
    await service(backend, 'POST', 'setores', modules);
    for (let start = 0; start < GUIDES; start += 2000) {
      const rows = Array.from({ length: Math.min(2000, GUIDES - start) }, (_, i) => {
        const [, model] = pick(MODELS);
        const defect = pick(DEFECTS);
        return {
          setor_id: pick(modules).id,
          titulo: `${defect} — ${model}`,
          defeito: `${defect}: confira o ${pick(PARTS)} e o ${pick(PARTS)}`,
          verificacoes: [],
          publicado: random() < 0.9,
          ordem: start + i,
        };
      });
      await service(backend, 'POST', 'guias', rows);
    }
    for (let start = 0; start < MATERIALS; start += 5000) {
      const rows = Array.from({ length: Math.min(5000, MATERIALS - start) }, (_, i) => {
        const [brand, model] = pick(MODELS);
        const [tipo, kind] = pick(MATERIAL_KINDS);
        return {
          setor_id: pick(modules).id,
          titulo: `${kind} ${model} — ${pick(PARTS)}`,
          tipo,
          secao: random() < 0.7 ? brand : null,
          link_url: tipo === 'link' ? 'https://example.com/manual' : null,
          publicado: random() < 0.9,
          ordem: start + i,
        };
      });
      await service(backend, 'POST', 'materiais', rows);
    }
    // statistics, as a database in use has them
    await backend.database.psql('-c', 'analyze');
    const email = uniqueEmail('escala');
    await createStudent(backend, email);
    api = await signedInApi(backend, email);
  }, 600_000);

  afterAll(async () => {
    await backend?.stop();
  });

  it('times both searches', async () => {
    const guides = await timeEach(GUIDE_TERMS, (t) => api.buscar(t));
    const materials = await timeEach(MATERIAL_TERMS, (t) => api.buscarMateriais(t));
    const line = (label: string, t: number[]) =>
      `  ${label.padEnd(40)} p50 ${percentile(t, 50).toFixed(1).padStart(5)} ms   p95 ${percentile(t, 95)
        .toFixed(1)
        .padStart(5)} ms   p99 ${percentile(t, 99).toFixed(1).padStart(5)} ms   (${t.length} searches; goal p95 < ${GOAL_P95_MS} ms)`;
    console.log(
      [
        `searches over ${GUIDES.toLocaleString('en-US')} guides and ${MATERIALS.toLocaleString('en-US')} materials, as a student, on loopback:`,
        line('guides (buscar_guias)', guides),
        line('materials (materiais, ilike per word)', materials),
      ].join('\n'),
    );
  });
});
