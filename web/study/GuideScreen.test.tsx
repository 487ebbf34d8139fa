// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppError } from '../api/errors';
import type { GuideRecord } from '../api/study';
import { deferred } from '../frame/deferred.test-support';
import { GuideScreen, MARK_FAILED_TEXT } from './GuideScreen';

const api = vi.hoisted(() => ({
  guia: vi.fn<(id: string) => Promise<GuideRecord>>(),
  marcarPasso: vi.fn<(passoId: string, feito: boolean) => Promise<void>>(),
}));
vi.mock('../api/instance', () => ({ api }));

const guide = (id: string, titulo: string, concluidos: string[] = []): GuideRecord => ({
  id,
  setor_id: 's',
  setor_nome: 'Carga',
  titulo,
  defeito: 'Não carrega',
  significado: null,
  verificacoes: [],
  proximo_texto: null,
  proximo_guia_id: null,
  passos: ['Primeiro', 'Segundo', 'Terceiro'].map((t, i) => ({
    id: `${id}-p${i + 1}`,
    ordem: i + 1,
    titulo: t,
    descricao: null,
    dica: null,
    imagem_path: null,
  })),
  concluidos,
});

// Each load of a guide waits until the test answers it.
let loads: Map<string, ReturnType<typeof deferred<GuideRecord>>[]>;
function answerLoad(record: GuideRecord) {
  return act(async () => {
    loads.get(record.id)!.shift()!.resolve(record);
  });
}

const heading = () => screen.queryByRole('heading', { level: 1 })?.textContent ?? null;
const progress = () => document.querySelector('.progresso-guia span')?.textContent ?? null;
const errorLine = () => document.querySelector('.bloco-passos [role="alert"]')?.textContent ?? null;
const pressed = (ordem: number) =>
  document.querySelector(`.passo:nth-child(${ordem}) .passo-marcador`)?.getAttribute('aria-pressed');
const click = (ordem: number) =>
  act(async () => {
    fireEvent.click(document.querySelector(`.passo:nth-child(${ordem}) .passo-marcador`)!);
  });

type Save = ReturnType<typeof deferred<void>>;

// Fails a pending save; once the test's own handler has run, the screen's
// (registered at the click, before it) has run too.
function failSave(save: Save) {
  return act(async () => {
    save.reject(new AppError('sem rede'));
    await save.promise.catch(() => {});
  });
}

beforeEach(() => {
  loads = new Map();
  api.guia.mockReset().mockImplementation((id) => {
    const load = deferred<GuideRecord>();
    loads.set(id, [...(loads.get(id) ?? []), load]);
    return load.promise;
  });
  api.marcarPasso.mockReset();
});

afterEach(cleanup);

describe('a step mark that cannot be saved', () => {
  it('takes back its own mark and those clicked while it was pending, with the error line, on the same guide', async () => {
    render(<GuideScreen id="g1" />);
    await answerLoad(guide('g1', 'Guia um'));
    const first = deferred();
    const second = deferred();
    api.marcarPasso.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);

    await click(1);
    await click(2);
    expect([pressed(1), pressed(2), progress()]).toEqual(['true', 'true', '2/3 passos']);
    await act(async () => second.resolve());
    await failSave(first);

    expect([pressed(1), pressed(2), progress()]).toEqual(['false', 'false', '0/3 passos']);
    expect(errorLine()).toBe(MARK_FAILED_TEXT);
    api.marcarPasso.mockResolvedValue(undefined);
    await click(3);
    expect(errorLine()).toBeNull();
  });

  it.each([
    [
      'while the next guide loads',
      async (rerender: (id: string) => void, save: Save) => {
        rerender('g2');
        await failSave(save);
        await answerLoad(guide('g2', 'Guia dois'));
      },
      'Guia dois',
      ['false', 'false', 'false'],
    ],
    [
      'once the next guide is on screen',
      async (rerender: (id: string) => void, save: Save) => {
        rerender('g2');
        await answerLoad(guide('g2', 'Guia dois'));
        await failSave(save);
      },
      'Guia dois',
      ['false', 'false', 'false'],
    ],
    [
      'once the same guide was opened again',
      async (rerender: (id: string) => void, save: Save) => {
        rerender('g2');
        await answerLoad(guide('g2', 'Guia dois'));
        rerender('g1');
        await answerLoad(guide('g1', 'Guia um, de novo', ['g1-p2']));
        await failSave(save);
      },
      'Guia um, de novo',
      ['false', 'true', 'false'],
    ],
  ])('changes nothing when it fails %s', async (_when, moveOn, shown, marks) => {
    const { rerender } = render(<GuideScreen id="g1" />);
    await answerLoad(guide('g1', 'Guia um'));
    const save = deferred();
    api.marcarPasso.mockReturnValueOnce(save.promise);
    await click(1);

    await moveOn((id) => rerender(<GuideScreen id={id} />), save);

    expect(heading()).toBe(shown);
    expect(errorLine()).toBeNull();
    expect([pressed(1), pressed(2), pressed(3)]).toEqual(marks);
  });
});
