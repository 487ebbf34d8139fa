import { EmptyState } from '../frame/states';

export function UpdatesTab() {
  return (
    <>
      <div className="pagina-topo">
        <h1>Atualizações do app</h1>
      </div>
      <EmptyState icone="upload" titulo="Em breve" texto="A publicação de versões ainda não está disponível." />
    </>
  );
}
