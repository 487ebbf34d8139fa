import { describe, expect, it } from 'vitest';
import { formatWhen, initialsOf } from './format';

describe('formatWhen', () => {
  // Local times, so the cases hold in any time zone.
  const now = new Date(2024, 2, 5, 14, 30);
  const at = (y: number, mo: number, d: number, h: number, mi: number) => new Date(y, mo, d, h, mi).toISOString();

  it.each([
    ['earlier today', at(2024, 2, 5, 9, 5), 'Hoje, 09:05'],
    ['just after midnight today', at(2024, 2, 5, 0, 0), 'Hoje, 00:00'],
    ['23:30 yesterday', at(2024, 2, 4, 23, 30), 'Ontem, 23:30'],
    ['early yesterday', at(2024, 2, 4, 0, 1), 'Ontem, 00:01'],
    ['two days back', at(2024, 2, 3, 23, 59), '03 de mar. de 2024'],
    ['last year', at(2023, 11, 25, 10, 0), '25 de dez. de 2023'],
  ])('%s', (_label, iso, text) => {
    expect(formatWhen(iso, now)).toBe(text);
  });

  it('crosses a month and a year boundary for yesterday', () => {
    expect(formatWhen(at(2023, 11, 31, 8, 0), new Date(2024, 0, 1, 7, 0))).toBe('Ontem, 08:00');
  });
});

describe('initialsOf', () => {
  it.each([
    ['maria.silva@example.com', 'MS'],
    ['joao_pedro_souza@example.com', 'JP'],
    ['Ana Beatriz Costa', 'AB'],
    ['ana', 'A'],
    ['Érica  Ávila', 'ÉÁ'],
    ['  --  ', '?'],
    ['', '?'],
    ['@example.com', '?'],
    ['técnico2 bancada', 'TB'],
  ])('%j gives %j', (text, initials) => {
    expect(initialsOf(text)).toBe(initials);
  });
});
