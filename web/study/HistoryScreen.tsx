export function HistoryScreen() {
  return (
    <div className="pagina">
      <div className="pagina-topo">
        <h1>Histórico</h1>
      </div>
    </div>
  );
}
