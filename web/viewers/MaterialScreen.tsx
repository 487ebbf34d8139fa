export function MaterialScreen(_props: { id: string }) {
  return (
    <div className="pagina">
      <div className="pagina-topo">
        <h1>Material</h1>
      </div>
    </div>
  );
}
