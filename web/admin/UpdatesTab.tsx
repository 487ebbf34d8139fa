import { useEffect, useRef, useState, type DragEvent } from 'react';
import { APP_VERSION, UPDATER_PUBKEY } from '../api/config';
import { AppError } from '../api/errors';
import { formatSize } from '../api/helpers';
import { installerDownloadUrl } from '../api/installerLink';
import { api } from '../api/instance';
import { versionFromInstallerName } from '../api/releases';
import { releaseSignatureProblem } from '../api/releaseSignature';
import { formatWhen } from '../frame/format';
import { Icon } from '../frame/Icon';
import { ErrorState, LoadingState } from '../frame/states';
import { useAsyncData } from '../frame/useAsyncData';
import { AdminNotice, type Notice } from './runAdminAction';
import { releaseFileKind, signatureMatches, versionAccepted } from './UpdatesTabRules';

interface ChosenSignature {
  nome: string;
  texto: string;
}

export const PUBLISH_FAILED_TEXT = 'Não foi possível publicar.';
export const MISMATCH_TEXT = 'A assinatura não é deste instalador. Use o .sig gerado junto com ele.';
export const SIGNATURE_REFUSED_TEXT =
  'A assinatura não confere com este instalador ou com a chave de atualização deste app. ' +
  'Nada foi publicado: use o instalador e o .sig gerados juntos.';
const COPIED_MS = 2500;

/** One of the two files of a release: its name once chosen, or what is missing. */
function ChosenFile(props: { nome: string | null; faltando: string; icone: string; detalhe?: string | null }) {
  const escolhido = props.nome !== null;
  return (
    <div className="arquivo-escolhido">
      <div className={escolhido ? 'cartao-material-icone' : 'cartao-material-icone icone-link'}>
        <Icon nome={escolhido ? 'check' : props.icone} tamanho={20} />
      </div>
      <div className="linha-material-texto">
        <strong>{props.nome ?? props.faltando}</strong>
        {props.detalhe && <small>{props.detalhe}</small>}
      </div>
    </div>
  );
}

/** Where an administrator publishes a new release of the desktop application. */
export function UpdatesTab() {
  const publicada = useAsyncData(() => api.versaoPublicada(), []);
  const [instalador, setInstalador] = useState<File | null>(null);
  const [assinatura, setAssinatura] = useState<ChosenSignature | null>(null);
  const [versao, setVersao] = useState('');
  const [notas, setNotas] = useState('');
  const [publicando, setPublicando] = useState(false);
  // None while the signature is being checked, before anything is sent.
  const [progresso, setProgresso] = useState<number | null>(null);
  const [aviso, setAviso] = useState<Notice | null>(null);
  const [copiado, setCopiado] = useState(false);
  const escolha = useRef<HTMLInputElement>(null);
  const timers = useRef<number[]>([]);

  useEffect(() => () => timers.current.forEach((t) => window.clearTimeout(t)), []);

  const linkDownload = installerDownloadUrl();
  const numeroPublicado = !publicada.carregando && !publicada.erro && publicada.dados ? publicada.dados.versao : null;
  const naoCombinam = instalador !== null && assinatura !== null && !signatureMatches(instalador.name, assinatura.nome);
  const versaoValida = versionAccepted(versao, numeroPublicado);
  const podePublicar = !publicando && instalador !== null && assinatura !== null && versaoValida && !naoCombinam;

  // One file after the other, in the order given; a later file of a kind
  // replaces the one before it.
  async function receber(arquivos: readonly File[]) {
    for (const arquivo of arquivos) {
      const tipo = releaseFileKind(arquivo.name);
      if (tipo === 'assinatura') {
        const texto = (await arquivo.text()).trim();
        setAssinatura({ nome: arquivo.name, texto });
      } else if (tipo === 'instalador') {
        setInstalador(arquivo);
        const daVersao = versionFromInstallerName(arquivo.name);
        if (daVersao !== null) setVersao(daVersao);
      }
    }
  }

  function soltar(e: DragEvent) {
    e.preventDefault();
    void receber(Array.from(e.dataTransfer.files));
  }

  async function publicar() {
    if (!instalador || !assinatura) return;
    setPublicando(true);
    setAviso(null);
    setProgresso(null);
    try {
      // Installed copies check the installer with this key before they run
      // it: a release they would all refuse is never published. An empty
      // signature is left to the publish operation, which names what is missing.
      if (assinatura.texto !== '') {
        const problema = await releaseSignatureProblem(UPDATER_PUBKEY, assinatura.texto, instalador);
        if (problema !== null) {
          setAviso({ tipo: 'erro', texto: SIGNATURE_REFUSED_TEXT });
          return;
        }
      }
      setProgresso(0);
      await api.adminPublicarAtualizacao({ instalador, assinatura: assinatura.texto, versao, notas }, setProgresso);
      setAviso({
        tipo: 'ok',
        texto: `Versão ${versao} publicada. Os apps instalados vão oferecer a atualização ao abrir (em até 1 minuto).`,
      });
      setInstalador(null);
      setAssinatura(null);
      setVersao('');
      setNotas('');
      publicada.recarregar();
    } catch (falha) {
      setAviso({ tipo: 'erro', texto: falha instanceof AppError ? falha.message : PUBLISH_FAILED_TEXT });
    } finally {
      setPublicando(false);
    }
  }

  function copiarLink() {
    if (linkDownload === '') return;
    // A refused clipboard still shows "Copiado": the link is on screen to copy by hand.
    try {
      navigator.clipboard?.writeText(linkDownload).catch(() => {});
    } catch {
      // no clipboard here
    }
    setCopiado(true);
    timers.current.push(window.setTimeout(() => setCopiado(false), COPIED_MS));
  }

  return (
    <div className="atualizacoes-admin" onDragOver={(e) => e.preventDefault()} onDrop={soltar}>
      <div className="pagina-topo">
        <h1>Atualizações do app</h1>
        <p>
          Publique uma versão nova e todos os alunos recebem o aviso “Atualizar agora” ao abrir o Orvane Dezi.
        </p>
      </div>

      <div className="cartao versoes">
        <div>
          <span>Versão deste app</span>
          <strong>{APP_VERSION}</strong>
        </div>
        <div>
          <span>Versão publicada</span>
          {publicada.carregando ? (
            <LoadingState texto="" />
          ) : publicada.erro ? (
            <ErrorState texto={publicada.erro} />
          ) : (
            <>
              <strong>{publicada.dados ? publicada.dados.versao : 'nenhuma ainda'}</strong>
              {publicada.dados?.data ? <small>{formatWhen(publicada.dados.data)}</small> : null}
            </>
          )}
        </div>
      </div>

      {linkDownload !== '' && (
        <div className="cartao link-download">
          <div className="linha-material-texto">
            <strong>Link de download para novos alunos</strong>
            <span>
              Sempre entrega a versão mais nova publicada. Coloque na área de membros, na página de vendas ou mande
              por WhatsApp (abrir no navegador).
            </span>
          </div>
          <div className="link-download-linha">
            <input readOnly value={linkDownload} aria-label="Link de download" onFocus={(e) => e.target.select()} />
            <button type="button" className="btn btn-pri btn-peq" onClick={copiarLink}>
              <Icon nome={copiado ? 'check' : 'link'} tamanho={16} />
              {copiado ? 'Copiado' : 'Copiar link'}
            </button>
          </div>
        </div>
      )}

      {/* Unlike the other tabs' notices, this one stays until the next publish. It is brought into sight once
          the published version above it has reloaded, when that card no longer changes height. */}
      <AdminNotice aviso={aviso} trazerAVista={!publicada.carregando} />

      <div className="cartao form">
        <input
          ref={escolha}
          type="file"
          hidden
          accept=".exe,.sig"
          multiple
          onChange={(e) => {
            const arquivos = Array.from(e.target.files ?? []);
            // Cleared so that choosing the same file again still counts.
            e.target.value = '';
            void receber(arquivos);
          }}
        />
        <button type="button" className="zona-envio zona-envio-peq" onClick={() => escolha.current?.click()}>
          <Icon nome="upload" tamanho={26} />
          <strong>Arraste os 2 arquivos da versão nova</strong>
          <span>
            O instalador <code>…_x.y.z_x64-setup.exe</code> e a assinatura <code>…setup.exe.sig</code>
          </span>
        </button>

        <div className="arquivos-escolhidos">
          <ChosenFile
            nome={instalador?.name ?? null}
            faltando="Instalador (.exe) — falta"
            icone="file"
            detalhe={instalador ? formatSize(instalador.size) : null}
          />
          <ChosenFile nome={assinatura?.nome ?? null} faltando="Assinatura (.sig) — falta" icone="shield" />
        </div>

        {naoCombinam && <div className="alerta alerta-erro">{MISMATCH_TEXT}</div>}

        <label>
          Versão
          <input value={versao} placeholder="Ex.: 0.3.1" onChange={(e) => setVersao(e.target.value.trim())} />
        </label>
        {versao !== '' && !versaoValida && (
          <p className="texto-suave">A versão precisa ser maior que a publicada ({numeroPublicado ?? ''}).</p>
        )}

        <label>
          O que mudou (aparece para o aluno)
          <textarea
            rows={2}
            value={notas}
            placeholder="Ex.: Novos esquemas Samsung e correções."
            onChange={(e) => setNotas(e.target.value)}
          />
        </label>

        {publicando && progresso !== null && (
          <div className="progresso-envio">
            <span>{`Enviando os arquivos… ${Math.round(progresso * 100)}%`}</span>
            <div
              className="barra"
              role="progressbar"
              aria-label="Envio da versão"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={Math.round(progresso * 100)}
            >
              <div style={{ width: `${Math.round(progresso * 100)}%` }} />
            </div>
          </div>
        )}

        <div className="form-botoes">
          <button type="button" className="btn btn-pri" disabled={!podePublicar} onClick={() => void publicar()}>
            <Icon nome="upload" tamanho={16} />
            {publicando ? 'Publicando…' : `Publicar versão ${versao}`}
          </button>
        </div>
      </div>
    </div>
  );
}
