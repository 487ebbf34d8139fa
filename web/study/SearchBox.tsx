import { Icon } from '../frame/Icon';

/** The study screens' search box, with its "Limpar busca" button while it holds text. */
export function SearchBox({
  rotulo,
  placeholder,
  texto,
  aoMudar,
}: {
  rotulo: string;
  placeholder: string;
  texto: string;
  aoMudar: (texto: string) => void;
}) {
  return (
    <div className="busca">
      <Icon nome="search" tamanho={20} />
      <input
        type="search"
        placeholder={placeholder}
        aria-label={rotulo}
        value={texto}
        onChange={(e) => aoMudar(e.target.value)}
      />
      {texto !== '' && (
        <button type="button" className="btn-icone" aria-label="Limpar busca" onClick={() => aoMudar('')}>
          <Icon nome="close" tamanho={18} />
        </button>
      )}
    </div>
  );
}
