// Creates a module or edits one: name, description, home block, tag, shortcut
// and glyph.
import { useState, type FormEvent } from 'react';
import type { ModuleForm } from '../api/contentAdmin';
import { MODULE_ICON_CHOICES } from '../api/helpers';
import type { HomeBlock, ModuleRecord } from '../api/study';
import { Icon } from '../frame/Icon';
import { Modal } from '../frame/Modal';
import { DialogButtons } from './dialogParts';

/** How many characters each field takes. */
export const MODULE_FIELD_MAX = { nome: 60, descricao: 120, etiqueta: 24, atalho: 40 } as const;

const NEW_MODULE_ICON = 'folder';

export function ModuleDialog({
  modulo,
  grupos,
  ocupado,
  aoFechar,
  aoSalvar,
}: {
  modulo?: ModuleRecord;
  grupos: readonly HomeBlock[];
  ocupado: boolean;
  aoFechar: () => void;
  aoSalvar: (form: ModuleForm) => void;
}) {
  // Taken once: reloads of the tab do not overwrite what is being typed.
  const [form, setForm] = useState<ModuleForm>(() => ({
    nome: modulo?.nome ?? '',
    descricao: modulo?.descricao ?? '',
    icone: modulo?.icone || NEW_MODULE_ICON,
    grupo: modulo?.grupo ?? null,
    etiqueta: modulo?.etiqueta ?? '',
    atalho: modulo?.atalho ?? '',
  }));
  const set = <K extends keyof ModuleForm>(campo: K, valor: ModuleForm[K]) =>
    setForm((atual) => ({ ...atual, [campo]: valor }));

  const enviar = (event: FormEvent) => {
    event.preventDefault();
    if (ocupado || form.nome.trim() === '') return;
    aoSalvar(form);
  };

  const texto = (campo: 'nome' | 'descricao' | 'etiqueta' | 'atalho', rotulo: string, placeholder: string) => (
    <label>
      {rotulo}
      <input
        type="text"
        value={form[campo]}
        onChange={(e) => set(campo, e.target.value)}
        placeholder={placeholder}
        maxLength={MODULE_FIELD_MAX[campo]}
        required={campo === 'nome'}
        autoFocus={campo === 'nome'}
      />
    </label>
  );

  return (
    <Modal titulo={modulo ? 'Editar módulo' : 'Novo módulo'} aoFechar={aoFechar}>
      <form className="form" onSubmit={enviar}>
        {texto('nome', 'Nome', 'Ex.: Rádio frequência')}
        {texto('descricao', 'Descrição (opcional)', 'Aparece embaixo do nome')}
        <label>
          Bloco na tela inicial
          <select value={form.grupo ?? ''} onChange={(e) => set('grupo', e.target.value === '' ? null : e.target.value)}>
            {grupos.map((g) => (
              <option key={g.id} value={g.id}>
                {g.titulo}
              </option>
            ))}
            <option value="">Outros</option>
            {/* a block that no longer exists stays chosen until another is; the home screen shows it under Outros */}
            {form.grupo !== null && !grupos.some((g) => g.id === form.grupo) && (
              <option value={form.grupo} hidden>
                Outros
              </option>
            )}
          </select>
        </label>
        {texto('etiqueta', 'Etiqueta (opcional)', 'Ex.: Básico, Carga, RF')}
        {texto('atalho', 'Atalho por defeito (opcional)', 'Ex.: Não carrega')}
        <fieldset className="escolha-icone">
          <legend>Ícone</legend>
          {MODULE_ICON_CHOICES.map((nome) => (
            <button
              key={nome}
              type="button"
              className={form.icone === nome ? 'ativo' : undefined}
              aria-label={`Ícone ${nome}`}
              aria-pressed={form.icone === nome}
              onClick={() => set('icone', nome)}
            >
              <Icon nome={nome} tamanho={20} />
            </button>
          ))}
        </fieldset>
        <DialogButtons
          aoFechar={aoFechar}
          rotulo={modulo ? 'Salvar' : 'Criar módulo'}
          ocupado={ocupado}
          desativado={form.nome.trim() === ''}
        />
      </form>
    </Modal>
  );
}
