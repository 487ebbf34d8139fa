// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { parseRoute } from '../frame/router';
import { AdminArea } from './AdminArea';

vi.mock('./MaterialsTab', () => ({ MaterialsTab: () => <p>aba materiais</p> }));
vi.mock('./StudentsTab', () => ({ StudentsTab: () => <p>aba alunos</p> }));
vi.mock('./UpdatesTab', () => ({ UpdatesTab: () => <p>aba atualizacoes</p> }));

afterEach(cleanup);

describe('AdminArea', () => {
  it('links the three tabs in order, each with its glyph', () => {
    render(<AdminArea aba="alunos" />);
    const nav = screen.getByRole('navigation', { name: 'Seções do admin' });
    expect(nav.className).toBe('abas-admin');
    const links = [...nav.querySelectorAll('a')].map((a) => [a.textContent, a.getAttribute('href')]);
    expect(links).toEqual([
      ['Alunos', '#/admin/alunos'],
      ['Materiais', '#/admin/materiais'],
      ['Atualizações', '#/admin/atualizacoes'],
    ]);
    expect([...nav.querySelectorAll('a > svg')].map((svg) => svg.getAttribute('width'))).toEqual(['18', '18', '18']);
  });

  it.each<[string, string, string]>([
    ['#/admin', 'Alunos', 'aba alunos'],
    ['#/admin/alunos', 'Alunos', 'aba alunos'],
    ['#/admin/materiais', 'Materiais', 'aba materiais'],
    ['#/admin/atualizacoes', 'Atualizações', 'aba atualizacoes'],
    ['#/admin/desconhecida', 'Alunos', 'aba alunos'],
  ])('%s marks %s and shows its tab', (hash, rotulo, conteudo) => {
    const { container } = render(<AdminArea aba={parseRoute(hash).aba!} />);
    expect(container.firstElementChild!.className).toBe('pagina pagina-larga');
    const marcados = [...container.querySelectorAll('nav a')].filter((a) => a.classList.contains('ativo'));
    expect(marcados.map((a) => [a.textContent, a.getAttribute('aria-current')])).toEqual([[rotulo, 'page']]);
    for (const a of container.querySelectorAll('nav a:not(.ativo)')) {
      expect([a.getAttribute('class'), a.getAttribute('aria-current')]).toEqual([null, null]);
    }
    expect(screen.getByText(conteudo)).toBeTruthy();
  });
});
