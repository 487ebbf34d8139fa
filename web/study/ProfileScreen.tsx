import type { AccessRecord } from '../api/backend';
import { APP_VERSION } from '../api/config';
import { initialsOf } from '../frame/format';
import { Icon } from '../frame/Icon';

export function ProfileScreen({ acesso, aoSair }: { acesso: AccessRecord; aoSair: () => void }) {
  const nome = acesso.nome || '';
  return (
    <div className="pagina pagina-estreita">
      <div className="pagina-topo">
        <h1>Perfil</h1>
      </div>
      <div className="cartao perfil-cartao">
        <div className="avatar avatar-grande" aria-hidden="true">
          {initialsOf(nome || acesso.email)}
        </div>
        <div>
          <strong>{nome || 'Aluno'}</strong>
          <span>{acesso.email}</span>
          {acesso.admin && <span className="selo selo-admin">Administrador</span>}
        </div>
      </div>
      <p className="texto-suave versao-app">Orvane Dezi · versão {APP_VERSION}</p>
      <button type="button" className="btn btn-perigo btn-bloco" onClick={aoSair}>
        <Icon nome="logout" tamanho={18} />
        Sair deste aparelho
      </button>
    </div>
  );
}
