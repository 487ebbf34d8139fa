// @vitest-environment jsdom
import { act, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { goBack, navigate, parseRoute, useRoute, type Route } from './router';

describe('parseRoute', () => {
  it.each<[string, Route]>([
    ['', { tela: 'inicio' }],
    ['#', { tela: 'inicio' }],
    ['#/', { tela: 'inicio' }],
    ['#/inicio', { tela: 'inicio' }],
    ['#/setor', { tela: 'inicio' }],
    ['#/setor/', { tela: 'inicio' }],
    ['#/nada/1', { tela: 'inicio' }],
    ['#/Perfil', { tela: 'inicio' }],
    ['#/setor/12', { tela: 'setor', id: '12' }],
    ['#setor/12', { tela: 'setor', id: '12' }],
    ['#/guia/7/extra', { tela: 'guia', id: '7' }],
    ['#/material/a%20b', { tela: 'material', id: 'a%20b' }],
    ['#/historico', { tela: 'historico' }],
    ['#/perfil/x', { tela: 'perfil' }],
    ['#/admin', { tela: 'admin', aba: 'alunos' }],
    ['#/admin/', { tela: 'admin', aba: 'alunos' }],
    ['#/admin/outra', { tela: 'admin', aba: 'alunos' }],
    ['#/admin/materiais', { tela: 'admin', aba: 'materiais' }],
    ['#/admin/atualizacoes', { tela: 'admin', aba: 'atualizacoes' }],
    ['#/admin/Materiais', { tela: 'admin', aba: 'alunos' }],
  ])('%j', (hash, route) => {
    expect(parseRoute(hash)).toEqual(route);
  });

  it('reads the current address by default', () => {
    window.location.hash = '#/guia/9';
    expect(parseRoute()).toEqual({ tela: 'guia', id: '9' });
  });
});

describe('navigate and goBack', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each(['/perfil', '#/perfil'])('navigate(%j) sets #/perfil', (path) => {
    window.location.hash = '';
    navigate(path);
    expect(window.location.hash).toBe('#/perfil');
  });

  it('falls back when the history holds one entry, and steps back otherwise', () => {
    const back = vi.spyOn(window.history, 'back').mockImplementation(() => {});
    const length = vi.spyOn(window.history, 'length', 'get');

    length.mockReturnValue(1);
    window.location.hash = '#/guia/3';
    goBack();
    expect(window.location.hash).toBe('#/inicio');
    goBack('/setor/4');
    expect(window.location.hash).toBe('#/setor/4');
    expect(back).not.toHaveBeenCalled();

    length.mockReturnValue(3);
    goBack('/setor/4');
    expect(back).toHaveBeenCalledTimes(1);
    expect(window.location.hash).toBe('#/setor/4');
  });
});

describe('useRoute', () => {
  function Probe({ seen }: { seen: Route[] }) {
    seen.push(useRoute());
    return <div className="conteudo" />;
  }

  it('follows every hash change and scrolls the content area to its top', () => {
    window.location.hash = '#/setor/1';
    const seen: Route[] = [];
    const { container, unmount } = render(<Probe seen={seen} />);
    const conteudo = container.querySelector('.conteudo')!;
    expect(seen.at(-1)).toEqual({ tela: 'setor', id: '1' });

    for (const [hash, route] of [
      ['#/setor/2', { tela: 'setor', id: '2' }],
      ['#/admin/materiais', { tela: 'admin', aba: 'materiais' }],
    ] as const) {
      conteudo.scrollTop = 300;
      act(() => {
        window.location.hash = hash;
        window.dispatchEvent(new HashChangeEvent('hashchange'));
      });
      expect(seen.at(-1)).toEqual(route);
      expect(conteudo.scrollTop).toBe(0);
    }

    unmount();
    const count = seen.length;
    window.location.hash = '#/perfil';
    window.dispatchEvent(new HashChangeEvent('hashchange'));
    expect(seen.length).toBe(count);
  });
});
