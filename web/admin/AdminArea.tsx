import { Icon } from '../frame/Icon';
import type { AdminTab } from '../frame/router';
import { MaterialsTab } from './MaterialsTab';
import { StudentsTab } from './StudentsTab';
import { UpdatesTab } from './UpdatesTab';

const TABS: ReadonlyArray<{ id: AdminTab; rotulo: string; icone: string }> = [
  { id: 'alunos', rotulo: 'Alunos', icone: 'user' },
  { id: 'materiais', rotulo: 'Materiais', icone: 'folder' },
  { id: 'atualizacoes', rotulo: 'Atualizações', icone: 'upload' },
];

/**
 * The administration screen: a bar of three tabs over the chosen tab. Each tab
 * is mounted afresh when chosen, so leaving one discards its state.
 */
export function AdminArea({ aba }: { aba: AdminTab }) {
  return (
    <div className="pagina pagina-larga">
      <nav className="abas-admin" aria-label="Seções do admin">
        {TABS.map((tab) => {
          const atual = tab.id === aba;
          return (
            <a
              key={tab.id}
              href={`#/admin/${tab.id}`}
              className={atual ? 'ativo' : undefined}
              aria-current={atual ? 'page' : undefined}
            >
              <Icon nome={tab.icone} tamanho={18} />
              {tab.rotulo}
            </a>
          );
        })}
      </nav>
      {aba === 'materiais' ? <MaterialsTab /> : aba === 'atualizacoes' ? <UpdatesTab /> : <StudentsTab />}
    </div>
  );
}
