import type { ReactNode } from 'react';
import type { AccessRecord } from '../api/backend';
import { initialsOf } from './format';
import { Icon } from './Icon';
import { Logo } from './Logo';
import type { Route } from './router';

interface NavItem {
  item: 'inicio' | 'historico' | 'perfil' | 'admin';
  href: string;
  rotulo: string;
  icone: string;
}

const NAV_ITEMS: NavItem[] = [
  { item: 'inicio', href: '#/inicio', rotulo: 'Início', icone: 'home' },
  { item: 'historico', href: '#/historico', rotulo: 'Histórico', icone: 'history' },
  { item: 'perfil', href: '#/perfil', rotulo: 'Perfil', icone: 'user' },
  { item: 'admin', href: '#/admin', rotulo: 'Admin', icone: 'shield' },
];

// A module, guide or material is reached from the home screen, so "Início" stays lit.
function isActive(item: NavItem['item'], rota: Route): boolean {
  if (rota.tela === item) return true;
  return item === 'inicio' && (rota.tela === 'setor' || rota.tela === 'guia' || rota.tela === 'material');
}

export interface AppShellProps {
  acesso: AccessRecord;
  rota: Route;
  children?: ReactNode;
}

/** The frame around every signed-in screen: side bar, content and, on narrow windows, the tab bar. */
export function AppShell({ acesso, rota, children }: AppShellProps) {
  const items = NAV_ITEMS.filter((n) => n.item !== 'admin' || acesso.admin);
  const nome = acesso.nome ? acesso.nome : null;

  return (
    <div className="moldura">
      <aside className="lateral">
        <div className="lateral-logo">
          <Logo />
        </div>
        <nav className="lateral-nav" aria-label="Menu principal">
          {items.map((n) => {
            const ativo = isActive(n.item, rota);
            return (
              <a
                key={n.item}
                href={n.href}
                className={ativo ? 'nav-item ativo' : 'nav-item'}
                aria-current={ativo ? 'page' : undefined}
              >
                <Icon nome={n.icone} />
                <span>{n.rotulo}</span>
              </a>
            );
          })}
        </nav>
        <div className="lateral-rodape">
          <div className="avatar" aria-hidden="true">
            {initialsOf(nome ?? acesso.email)}
          </div>
          <div className="lateral-usuario">
            <strong>{nome ?? 'Aluno'}</strong>
            <span>{acesso.email}</span>
          </div>
        </div>
      </aside>
      <main className="conteudo">{children}</main>
      <nav className="abas-baixo" aria-label="Menu principal">
        {items.map((n) => {
          const ativo = isActive(n.item, rota);
          return (
            <a
              key={n.item}
              href={n.href}
              className={ativo ? 'aba ativo' : 'aba'}
              aria-current={ativo ? 'page' : undefined}
            >
              <Icon nome={n.icone} tamanho={22} />
              <span>{n.rotulo}</span>
            </a>
          );
        })}
      </nav>
    </div>
  );
}
