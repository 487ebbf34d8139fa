import { EmptyState } from '../frame/states';

export function StudentsTab() {
  return (
    <>
      <div className="pagina-topo">
        <h1>Alunos</h1>
      </div>
      <EmptyState icone="user" titulo="Em breve" texto="A lista de alunos ainda não está disponível." />
    </>
  );
}
