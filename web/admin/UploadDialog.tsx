import { useCallback, useEffect, useRef, useState } from 'react';
import { isAcceptedLink, type UploadFile, type UploadHandle } from '../api/contentAdmin';
import { AppError } from '../api/errors';
import { ACCEPTED_FILE_TYPES, KIND_ICONS, materialKindOf, titleFromFileName } from '../api/helpers';
import { api } from '../api/instance';
import { Icon } from '../frame/Icon';
import { Modal } from '../frame/Modal';
import { SectionField } from './SectionField';
import {
  chosenFileLine,
  failureSummary,
  progressLine,
  progressWidth,
  successText,
  takeFiles,
  type UploadProgress,
} from './UploadDialog.texts';

/** How many chosen files the dialog lists by name. */
const LISTED_FILES = 6;

export interface UploadDialogProps {
  setorId: string;
  setorNome: string;
  secoes: string[];
  arquivosIniciais: UploadFile[] | null;
  aoFechar(): void;
  aoConcluir(texto: string): void;
}

interface PlannedUpload {
  titulo: string;
  arquivo: UploadFile | null;
  /** The name a failure line gives: the file's, or the title of a link. */
  nome: string;
}

/** Adds files, one strictly after the other, or one link to a module. */
export function UploadDialog({ setorId, setorNome, secoes, arquivosIniciais, aoFechar, aoConcluir }: UploadDialogProps) {
  const [modo, setModo] = useState<'arquivo' | 'link'>('arquivo');
  const [arquivos, setArquivos] = useState<UploadFile[]>([]);
  const [titulo, setTitulo] = useState('');
  const [descricao, setDescricao] = useState('');
  const [secao, setSecao] = useState('');
  const [link, setLink] = useState('');
  const [publicar, setPublicar] = useState(true);
  const [progresso, setProgresso] = useState<UploadProgress | null>(null);
  const [mensagem, setMensagem] = useState<string | null>(null);
  const emCurso = useRef<UploadHandle | null>(null);
  const parar = useRef(false);
  const seletor = useRef<HTMLInputElement>(null);
  const enviando = progresso !== null;

  const receber = useCallback((lista: readonly UploadFile[] | null | undefined) => {
    if (!lista || lista.length === 0) return;
    const { aceitos, mensagem: aviso } = takeFiles(lista);
    setMensagem(aviso);
    setArquivos(aceitos);
    if (aceitos.length === 1) setTitulo(titleFromFileName(aceitos[0]));
  }, []);

  useEffect(() => receber(arquivosIniciais), [arquivosIniciais, receber]);

  const valido =
    modo === 'link'
      ? titulo.trim() !== '' && isAcceptedLink(link)
      : arquivos.length > 0 && (arquivos.length > 1 || titulo.trim() !== '');

  async function enviar() {
    setMensagem(null);
    parar.current = false;
    const itens: PlannedUpload[] =
      modo === 'link'
        ? [{ titulo, arquivo: null, nome: titulo }]
        : arquivos.map((a) => ({ titulo: arquivos.length === 1 ? titulo : titleFromFileName(a), arquivo: a, nome: a.name }));
    let sucessos = 0;
    const falhas: string[] = [];
    const falhados = new Set<UploadFile>();
    for (let i = 0; i < itens.length; i++) {
      if (parar.current) break;
      const item = itens[i];
      const lugar = { atual: i + 1, total: itens.length };
      setProgresso({ ...lugar, fracao: 0 });
      const handle = api.adminEnviarMaterial({
        setorId,
        titulo: item.titulo,
        descricao,
        secao,
        publicado: publicar,
        arquivo: item.arquivo,
        linkUrl: link,
      });
      emCurso.current = handle;
      handle.aoProgredir((fracao) => setProgresso({ ...lugar, fracao }));
      try {
        await handle.concluido;
        sucessos += 1;
      } catch (failure) {
        falhas.push(`${item.nome}: ${failure instanceof AppError ? failure.message : 'falhou'}`);
        if (item.arquivo) falhados.add(item.arquivo);
      }
    }
    emCurso.current = null;
    setProgresso(null);

    if (falhas.length > 0) {
      setMensagem(failureSummary(sucessos, falhas));
      // What was stored or left untried by a stop leaves the list; files
      // dropped while sending were never planned and stay for the next try.
      const planejados = new Set(itens.map((item) => item.arquivo));
      setArquivos((atuais) => atuais.filter((a) => falhados.has(a) || !planejados.has(a)));
      return;
    }
    aoConcluir(successText(itens.length, sucessos, itens[0]?.titulo ?? '', publicar));
  }

  // While sending, every way of closing stops instead: the upload under way
  // is cancelled, unless its file is already sent, and no other one starts.
  const fecharOuParar = () => {
    if (enviando) {
      parar.current = true;
      emCurso.current?.cancelar();
    } else {
      aoFechar();
    }
  };

  const escolher = () => seletor.current?.click();
  const mostraTitulo = modo === 'link' || arquivos.length <= 1;

  return (
    <Modal titulo={`Adicionar material · ${setorNome}`} aoFechar={fecharOuParar}>
      <div className="form">
        <div className="alternar" role="tablist">
          {(['arquivo', 'link'] as const).map((m) => (
            <button
              key={m}
              type="button"
              role="tab"
              aria-selected={modo === m}
              className={modo === m ? 'ativo' : undefined}
              disabled={enviando}
              onClick={() => setModo(m)}
            >
              <Icon nome={m === 'arquivo' ? 'upload' : 'external'} tamanho={16} />
              {m === 'arquivo' ? 'Arquivo' : 'Link'}
            </button>
          ))}
        </div>

        {modo === 'arquivo' && (
          <>
            <input
              ref={seletor}
              type="file"
              multiple
              accept={ACCEPTED_FILE_TYPES}
              hidden
              onChange={(e) => {
                receber([...(e.target.files ?? [])]);
                e.target.value = '';
              }}
            />
            {arquivos.length === 0 ? (
              <button type="button" className="zona-envio zona-envio-peq" onClick={escolher}>
                <Icon nome="upload" tamanho={26} />
                <strong>Escolher arquivos</strong>
                <span>PDF, vídeo (MP4, WEBM, MOV) ou imagem (PNG, JPG). Pode escolher vários.</span>
              </button>
            ) : (
              <div className="arquivos-escolhidos">
                {arquivos.slice(0, LISTED_FILES).map((a, i) => {
                  const tipo = materialKindOf(a) ?? 'pdf';
                  return (
                    <div key={`${i}-${a.name}`} className="arquivo-escolhido">
                      <div className={`cartao-material-icone icone-${tipo}`}>
                        <Icon nome={KIND_ICONS[tipo]} tamanho={20} />
                      </div>
                      <div className="linha-material-texto">
                        <strong>{a.name}</strong>
                        <small>{chosenFileLine(tipo, a.size)}</small>
                      </div>
                    </div>
                  );
                })}
                {arquivos.length > LISTED_FILES && (
                  <p className="texto-suave">…e mais {arquivos.length - LISTED_FILES} arquivo(s)</p>
                )}
                {!enviando && (
                  <button type="button" className="btn btn-sec btn-peq" onClick={escolher}>
                    Trocar arquivos
                  </button>
                )}
              </div>
            )}
          </>
        )}

        {modo === 'link' && (
          <label>
            Link (https://…)
            <input
              type="text"
              inputMode="url"
              value={link}
              disabled={enviando}
              placeholder="https://exemplo.com.br/compartilhado/arquivo…"
              onChange={(e) => setLink(e.target.value)}
            />
          </label>
        )}

        {mostraTitulo ? (
          <label>
            Título
            <input
              type="text"
              value={titulo}
              disabled={enviando}
              placeholder={modo === 'link' ? 'Ex.: Driver USB Samsung' : 'Ex.: Mapa de carregamento — Samsung'}
              onChange={(e) => setTitulo(e.target.value)}
            />
          </label>
        ) : (
          <p className="texto-suave">Cada arquivo entra com o próprio nome como título (dá para editar depois).</p>
        )}

        <SectionField secoes={secoes} valor={secao} aoMudar={setSecao} disabled={enviando} />

        <label>
          Descrição (opcional)
          <textarea
            rows={2}
            value={descricao}
            disabled={enviando}
            placeholder="O que o aluno vai encontrar aqui"
            onChange={(e) => setDescricao(e.target.value)}
          />
        </label>

        <label className="opcao">
          <input type="checkbox" checked={publicar} disabled={enviando} onChange={(e) => setPublicar(e.target.checked)} />
          Publicar agora para todos os alunos
        </label>

        {progresso && (
          <div className="progresso-envio" aria-live="polite">
            <div className="barra">
              <div style={{ width: `${progressWidth(progresso)}%` }} />
            </div>
            <span>{progressLine(progresso)}</span>
          </div>
        )}

        {mensagem && (
          <div className="alerta alerta-erro" style={{ whiteSpace: 'pre-line' }}>
            {mensagem}
          </div>
        )}

        <div className="form-botoes">
          <button type="button" className="btn btn-sec" onClick={fecharOuParar}>
            {enviando ? 'Parar envio' : 'Cancelar'}
          </button>
          <button type="button" className="btn btn-pri" disabled={enviando || !valido} onClick={() => void enviar()}>
            <Icon nome={modo === 'link' ? 'check' : 'upload'} tamanho={16} />
            {enviando
              ? 'Enviando…'
              : modo === 'link'
                ? 'Adicionar link'
                : arquivos.length > 1
                  ? `Enviar ${arquivos.length}`
                  : 'Enviar'}
          </button>
        </div>
      </div>
    </Modal>
  );
}
