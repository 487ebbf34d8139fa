import { describe, expect, it } from 'vitest';
import type { UploadFile } from '../api/contentAdmin';
import { failureSummary, progressLine, progressWidth, successText, takeFiles, type UploadProgress } from './UploadDialog.texts';

const file = (name: string, type = '') => new File(['x'], name, { type }) as UploadFile;

describe('takeFiles', () => {
  it.each<[string, UploadFile[], string[], string | null]>([
    ['accepted kinds only', [file('mapa.pdf'), file('aula.MOV'), file('foto.jpeg'), file('clip', 'video/webm')], ['mapa.pdf', 'aula.MOV', 'foto.jpeg', 'clip'], null],
    ['one refused beside a PDF', [file('mapa.pdf'), file('notas.txt', 'text/plain')], ['mapa.pdf'], 'Ignorado (tipo não aceito): notas.txt'],
    [
      'refused ones only',
      [file('scan.gif', 'image/gif'), file('aula.avi', 'video/x-msvideo')],
      [],
      'Ignorados (tipo não aceito): scan.gif, aula.avi',
    ],
  ])('%s', (_label, given, aceitos, mensagem) => {
    const taken = takeFiles(given);
    expect(taken.aceitos.map((a) => a.name)).toEqual(aceitos);
    expect(taken.mensagem).toBe(mensagem);
  });
});

describe('progress', () => {
  it.each<[UploadProgress, number, string]>([
    [{ atual: 1, total: 1, fracao: 0 }, 0, 'Enviando… 0%'],
    [{ atual: 1, total: 1, fracao: 0.37 }, 37, 'Enviando… 37%'],
    [{ atual: 1, total: 1, fracao: 0.996 }, 100, 'Enviando… 100%'],
    [{ atual: 1, total: 1, fracao: 1 }, 100, 'Finalizando…'],
    [{ atual: 2, total: 3, fracao: 0.5 }, 50, 'Enviando 2 de 3…'],
    [{ atual: 3, total: 3, fracao: 1 }, 100, 'Enviando 3 de 3…'],
    [{ atual: 1, total: 8, fracao: 0.2 }, 3, 'Enviando 1 de 8…'],
  ])('%j: bar %i %, line %s', (progresso, largura, linha) => {
    expect(progressWidth(progresso)).toBe(largura);
    expect(progressLine(progresso)).toBe(linha);
  });
});

describe('batch texts', () => {
  it.each<[number, string[], string]>([
    [2, ['b.pdf: Já existe um arquivo com esse nome. Tente de novo.'], '2 enviados. Não deu certo:\nb.pdf: Já existe um arquivo com esse nome. Tente de novo.'],
    [1, ['a.pdf: falhou', 'c.mp4: Envio cancelado.'], '1 enviado. Não deu certo:\na.pdf: falhou\nc.mp4: Envio cancelado.'],
    [0, ['a.pdf: Envio cancelado.'], '0 enviados. Não deu certo:\na.pdf: Envio cancelado.'],
  ])('after %i successes: %j', (sucessos, falhas, texto) => {
    expect(failureSummary(sucessos, falhas)).toBe(texto);
  });

  it.each<[number, number, string, boolean, string]>([
    [1, 1, ' Mapa ', true, '“Mapa” publicado. Todos os alunos já veem.'],
    [1, 1, ' Mapa ', false, '“Mapa” enviado como oculto.'],
    [2, 2, 'ignorado', true, '2 materiais publicados. Todos os alunos já veem.'],
    [3, 3, 'ignorado', false, '3 materiais enviados como oculto.'],
  ])('%i planned, %i stored, title %j, publish %s: %s', (planejados, sucessos, titulo, publicar, texto) => {
    expect(successText(planejados, sucessos, titulo, publicar)).toBe(texto);
  });
});
