import { formatSize, KIND_ICONS, type MaterialKind } from '../api/helpers';
import type { MaterialRecord, MaterialSearchHit } from '../api/study';
import { Icon } from '../frame/Icon';
import { openExternalLink } from '../frame/links';
import { kindLabel } from './home';

type CardMaterial = MaterialRecord | MaterialSearchHit;

/** The card's own small line: kind, size when known, and where a link opens. */
export function materialCardLine(m: CardMaterial): string {
  const size = 'tamanho_bytes' in m ? formatSize(m.tamanho_bytes) : '';
  return [kindLabel(m.tipo), ...(size !== '' ? [size] : []), ...(m.tipo === 'link' ? ['abre no navegador'] : [])].join(
    ' · ',
  );
}

/** One material: a link opens in the system browser, any other kind on the material screen. */
export function MaterialCard({ m, subtitulo }: { m: CardMaterial; subtitulo?: string }) {
  const descricao = 'descricao' in m ? m.descricao : null;
  const conteudo = (
    <>
      <div className="cartao-material-icone">
        {/* an unknown kind falls back to the kit's default glyph */}
        <Icon nome={KIND_ICONS[m.tipo as MaterialKind] ?? ''} tamanho={22} />
      </div>
      <div className="cartao-material-texto">
        <strong>{m.titulo}</strong>
        {descricao && <span>{descricao}</span>}
        <small>{subtitulo ?? materialCardLine(m)}</small>
      </div>
      <Icon nome={m.tipo === 'link' ? 'external' : 'next'} />
    </>
  );
  if (m.tipo === 'link') {
    return (
      <button
        type="button"
        className="cartao-material cartao-link"
        onClick={() => void openExternalLink(m.link_url ?? '').catch(() => undefined)}
      >
        {conteudo}
      </button>
    );
  }
  return (
    <a className={`cartao-material cartao-${m.tipo}`} href={`#/material/${m.id}`}>
      {conteudo}
    </a>
  );
}
