import type { AccessRecord } from '../api/backend';
import { Icon } from '../frame/Icon';

export function ProfileScreen({ aoSair }: { acesso: AccessRecord; aoSair: () => void }) {
  return (
    <div className="pagina pagina-estreita">
      <div className="pagina-topo">
        <h1>Perfil</h1>
      </div>
      <button type="button" className="btn btn-sec" onClick={aoSair}>
        <Icon nome="logout" />
        Sair
      </button>
    </div>
  );
}
