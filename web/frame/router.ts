import { useEffect, useState } from 'react';

export type Screen = 'inicio' | 'setor' | 'guia' | 'material' | 'historico' | 'perfil' | 'admin';
export type AdminTab = 'alunos' | 'materiais' | 'atualizacoes';

/** The parsed hash address. `id` only for setor/guia/material, `aba` only for admin. */
export interface Route {
  tela: Screen;
  id?: string;
  aba?: AdminTab;
}

export function parseRoute(hash: string = window.location.hash): Route {
  const path = hash.replace(/^#\/?/, '/');
  const [, word = '', third = ''] = path.split('/');
  switch (word) {
    case 'setor':
    case 'guia':
    case 'material':
      return third !== '' ? { tela: word, id: third } : { tela: 'inicio' };
    case 'historico':
    case 'perfil':
      return { tela: word };
    case 'admin':
      return { tela: 'admin', aba: third === 'materiais' || third === 'atualizacoes' ? third : 'alunos' };
    default:
      return { tela: 'inicio' };
  }
}

export function navigate(path: string): void {
  window.location.hash = path.startsWith('#') ? path : `#${path}`;
}

export function goBack(fallback = '/inicio'): void {
  if (window.history.length > 1) window.history.back();
  else navigate(fallback);
}

/** The current route, re-read on every hash change; each change starts the content at its top. */
export function useRoute(): Route {
  const [route, setRoute] = useState<Route>(() => parseRoute());
  useEffect(() => {
    const onHashChange = () => {
      setRoute(parseRoute());
      const conteudo = document.querySelector('.conteudo');
      if (conteudo) conteudo.scrollTop = 0;
    };
    window.addEventListener('hashchange', onHashChange);
    return () => window.removeEventListener('hashchange', onHashChange);
  }, []);
  return route;
}
