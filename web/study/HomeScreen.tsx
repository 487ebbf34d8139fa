import type { AccessRecord } from '../api/backend';

export function HomeScreen(_props: { acesso: AccessRecord }) {
  return (
    <div className="pagina pagina-inicio">
      <div className="pagina-topo">
        <h1>Início</h1>
      </div>
    </div>
  );
}
