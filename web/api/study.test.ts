import { describe, expect, it } from 'vitest';
import { guideSearchTerm, materialSearchWords } from './study';

describe('guide search term', () => {
  it.each([
    ['', null],
    ['a', null],
    ['  a  ', null],
    ['\t\n', null],
    ['ab', 'ab'],
    ['  não carrega ', 'não carrega'],
    ['%', null],
    ['%%', '%%'],
  ])('%j gives %j', (text, term) => {
    expect(guideSearchTerm(text)).toBe(term);
  });
});

describe('material search words', () => {
  it.each([
    ['', null],
    ['x', null],
    ['  x ', null],
    ['%_', null],
    ['%%__%', null],
    ['(a)', null],
    ['esquema', ['esquema']],
    ['  esquema   A12 ', ['esquema', 'A12']],
    ['um dois três quatro cinco seis', ['um', 'dois', 'três', 'quatro']],
    ['(Samsung), A12', ['Samsung', 'A12']],
    ['50%_off', ['50', 'off']],
    ['a,b', ['a', 'b']],
    ['Placa-mãe', ['Placa-mãe']],
  ])('%j gives %j', (text, words) => {
    expect(materialSearchWords(text)).toEqual(words);
  });
});
