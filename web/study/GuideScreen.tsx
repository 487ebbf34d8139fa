export function GuideScreen(_props: { id: string }) {
  return (
    <div className="pagina">
      <div className="pagina-topo">
        <h1>Guia</h1>
      </div>
    </div>
  );
}
