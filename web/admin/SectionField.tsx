import { useEffect, useRef, useState } from 'react';

const NEW_SECTION = '__nova__';

export interface SectionFieldProps {
  secoes: readonly string[];
  valor: string;
  aoMudar(valor: string): void;
  disabled?: boolean;
}

/** Picks a material's section from the module's sections, none, or a new name typed in. */
export function SectionField({ secoes, valor, aoMudar, disabled = false }: SectionFieldProps) {
  // Only the user switches between the two controls after the first look.
  const [digitando, setDigitando] = useState(() => valor !== '' && !secoes.includes(valor));
  const campo = useRef<HTMLInputElement>(null);
  const focar = useRef(false);

  useEffect(() => {
    if (digitando && focar.current) campo.current?.focus();
    focar.current = false;
  }, [digitando]);

  return (
    <div className="campo">
      <span className="campo-rotulo">Seção (opcional)</span>
      {digitando ? (
        <div className="campo-com-botao">
          <input
            ref={campo}
            type="text"
            value={valor}
            maxLength={60}
            aria-label="Nome da nova seção"
            placeholder="Nome da nova seção (ex.: Samsung)"
            disabled={disabled}
            onChange={(e) => aoMudar(e.target.value)}
          />
          <button
            type="button"
            className="btn btn-sec btn-peq"
            disabled={disabled}
            onClick={() => {
              setDigitando(false);
              aoMudar('');
            }}
          >
            Escolher da lista
          </button>
        </div>
      ) : (
        <select
          aria-label="Seção"
          value={valor}
          disabled={disabled}
          onChange={(e) => {
            if (e.target.value === NEW_SECTION) {
              focar.current = true;
              setDigitando(true);
              aoMudar('');
            } else {
              aoMudar(e.target.value);
            }
          }}
        >
          <option value="">Sem seção (Geral)</option>
          {secoes.map((s) => (
            <option key={s} value={s}>
              {s}
            </option>
          ))}
          <option value={NEW_SECTION}>+ Nova seção…</option>
        </select>
      )}
    </div>
  );
}
