export function ModuleScreen(_props: { id: string }) {
  return (
    <div className="pagina">
      <div className="pagina-topo">
        <h1>Módulo</h1>
      </div>
    </div>
  );
}
