import { useState, type FormEvent } from 'react';
import { isAcceptedLink, type MaterialChanges } from '../api/contentAdmin';
import type { MaterialRecord } from '../api/study';
import { Modal } from '../frame/Modal';
import { SectionField } from './SectionField';

export interface EditMaterialDialogProps {
  material: MaterialRecord;
  secoes: string[];
  ocupado: boolean;
  aoFechar(): void;
  aoSalvar(mudancas: MaterialChanges): void;
}

/** The changes a save of the dialog hands over: texts trimmed, empty optional ones as none. */
export function editedChanges(
  material: Pick<MaterialRecord, 'tipo'>,
  campos: { titulo: string; descricao: string; secao: string; link: string },
): MaterialChanges {
  const mudancas: MaterialChanges = {
    titulo: campos.titulo.trim(),
    descricao: campos.descricao.trim() || null,
    secao: campos.secao.trim() || null,
  };
  return material.tipo === 'link' ? { ...mudancas, link_url: campos.link.trim() } : mudancas;
}

/** Changes the title, description, section and, for a link, the address of one material. */
export function EditMaterialDialog({ material, secoes, ocupado, aoFechar, aoSalvar }: EditMaterialDialogProps) {
  const [titulo, setTitulo] = useState(material.titulo);
  const [descricao, setDescricao] = useState(material.descricao ?? '');
  const [secao, setSecao] = useState(material.secao ?? '');
  const [link, setLink] = useState(material.link_url ?? '');
  const eLink = material.tipo === 'link';
  const valido = titulo.trim() !== '' && (!eLink || isAcceptedLink(link));

  const salvar = (event: FormEvent) => {
    event.preventDefault();
    if (ocupado || !valido) return;
    aoSalvar(editedChanges(material, { titulo, descricao, secao, link }));
  };

  return (
    <Modal titulo="Editar material" aoFechar={aoFechar}>
      <form className="form" onSubmit={salvar}>
        <label>
          Título
          <input type="text" value={titulo} required autoFocus onChange={(e) => setTitulo(e.target.value)} />
        </label>
        {eLink && (
          <label>
            Link
            <input type="text" inputMode="url" value={link} onChange={(e) => setLink(e.target.value)} />
          </label>
        )}
        <SectionField secoes={secoes} valor={secao} aoMudar={setSecao} />
        <label>
          Descrição (opcional)
          <textarea rows={3} value={descricao} onChange={(e) => setDescricao(e.target.value)} />
        </label>
        {!eLink && <p className="texto-suave">Para trocar o arquivo, envie o novo e exclua este.</p>}
        <div className="form-botoes">
          <button type="button" className="btn btn-sec" onClick={aoFechar}>
            Cancelar
          </button>
          <button type="submit" className="btn btn-pri" disabled={ocupado || !valido}>
            {ocupado ? 'Salvando…' : 'Salvar'}
          </button>
        </div>
      </form>
    </Modal>
  );
}
