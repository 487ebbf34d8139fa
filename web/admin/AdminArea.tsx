import type { AdminTab } from '../frame/router';

export function AdminArea(_props: { aba: AdminTab }) {
  return (
    <div className="pagina pagina-larga">
      <div className="pagina-topo">
        <h1>Administração</h1>
      </div>
    </div>
  );
}
