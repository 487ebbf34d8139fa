import { EmptyState } from '../frame/states';

export function MaterialsTab() {
  return (
    <>
      <div className="pagina-topo">
        <h1>Módulos e materiais</h1>
      </div>
      <EmptyState icone="folder" titulo="Em breve" texto="A gestão de materiais ainda não está disponível." />
    </>
  );
}
