import { KIND_ICONS } from '../api/helpers';
import type { MaterialRecord } from '../api/study';
import { Icon } from '../frame/Icon';
import { openExternalLink } from '../frame/links';
import { materialDetails } from './MaterialsTab.helpers';

interface MaterialRowProps {
  material: MaterialRecord;
  primeiro: boolean;
  ultimo: boolean;
  moverBloqueado: boolean;
  ocupado: boolean;
  aoMover(direcao: -1 | 1): void;
  aoAlternar(): void;
  aoEditar(): void;
  aoExcluir(): void;
}

/** One material of the chosen module: its order buttons, what it is, its state and its actions. */
export function MaterialRow(props: MaterialRowProps) {
  const { material: m, primeiro, ultimo, moverBloqueado, ocupado, aoMover, aoAlternar, aoEditar, aoExcluir } = props;
  const icone = Object.hasOwn(KIND_ICONS, m.tipo) ? KIND_ICONS[m.tipo] : '';
  return (
    <div className={m.publicado ? 'linha-material' : 'linha-material rascunho'}>
      <div className="ordem-botoes">
        <button
          type="button"
          className="btn-icone"
          aria-label={`Subir ${m.titulo}`}
          disabled={primeiro || moverBloqueado}
          onClick={() => aoMover(-1)}
        >
          <Icon nome="up" tamanho={16} />
        </button>
        <button
          type="button"
          className="btn-icone"
          aria-label={`Descer ${m.titulo}`}
          disabled={ultimo || moverBloqueado}
          onClick={() => aoMover(1)}
        >
          <Icon nome="down" tamanho={16} />
        </button>
      </div>
      <div className={`cartao-material-icone icone-${m.tipo}`}>
        <Icon nome={icone} tamanho={22} />
      </div>
      <div className="linha-material-texto">
        <strong>{m.titulo}</strong>
        {m.descricao && <span>{m.descricao}</span>}
        <small>{materialDetails(m)}</small>
      </div>
      <span className={m.publicado ? 'status status-ativo' : 'status status-inativo'}>
        {m.publicado ? 'Publicado' : 'Oculto'}
      </span>
      <div className="linha-material-acoes">
        {m.tipo === 'link' ? (
          <button type="button" className="btn btn-sec btn-peq" onClick={() => void openExternalLink(m.link_url ?? '')}>
            <Icon nome="external" tamanho={16} />
            Abrir
          </button>
        ) : (
          <a className="btn btn-sec btn-peq" href={`#/material/${m.id}`}>
            <Icon nome="eye" tamanho={16} />
            Abrir
          </a>
        )}
        <button type="button" className="btn btn-sec btn-peq" disabled={ocupado} onClick={aoAlternar}>
          <Icon nome={m.publicado ? 'eyeoff' : 'check'} tamanho={16} />
          {m.publicado ? 'Ocultar' : 'Publicar'}
        </button>
        <button type="button" className="btn-icone" aria-label={`Editar ${m.titulo}`} onClick={aoEditar}>
          <Icon nome="edit" tamanho={18} />
        </button>
        <button type="button" className="btn-icone perigo" aria-label={`Excluir ${m.titulo}`} onClick={aoExcluir}>
          <Icon nome="trash" tamanho={18} />
        </button>
      </div>
    </div>
  );
}
