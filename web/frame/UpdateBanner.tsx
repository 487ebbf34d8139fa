import { useCallback, useEffect, useRef, useState } from 'react';
import { Icon } from './Icon';
import { useMeasuredSpace } from './useMeasuredSpace';
import {
  checkForUpdate,
  UPDATE_CHECK_INTERVAL_MS,
  UPDATE_FOCUS_THRESHOLD_MS,
  type UpdateOffer,
  type UpdateProgress,
} from './updateClient';

const FALHA = 'Não foi possível atualizar agora. Verifique sua internet e tente de novo.';

// Below the prompt nothing is drawn: the page and the dialogs keep this much
// of the window's bottom free for it (see the style sheet).
const SPACE_VAR = '--espaco-aviso';
const SPACE_GAP = 12;

/** The prompt's reach from the window's bottom, plus a gap. */
function reservedSpace(prompt: HTMLElement): number {
  const reach = window.innerHeight - prompt.getBoundingClientRect().top + SPACE_GAP;
  return Math.max(0, Math.ceil(reach));
}

/** Not installing, or installing with a fraction (none while the size is unknown). */
type Progress = { instalando: false } | { instalando: true; valor: UpdateProgress };

// The fraction comes from a division, so 57/200 arrives as 0.28499999…; round
// what it stands for (28.5 → 29), not its binary remainder.
function percentOf(fraction: number): number {
  return Math.round(Number((fraction * 100).toFixed(6)));
}

function segundaLinha(offer: UpdateOffer, progress: Progress, erro: string | null): string {
  if (erro) return erro;
  if (progress.instalando) {
    if (progress.valor === null) return 'Baixando…';
    if (progress.valor < 1) return `Baixando… ${percentOf(progress.valor)}%`;
    return 'Instalando… o app vai reabrir sozinho.';
  }
  return offer.notas || 'Atualize para ver os materiais novos.';
}

/** The floating update prompt: checks, offers and installs a newer release. */
export function UpdateBanner() {
  const [offer, setOffer] = useState<UpdateOffer | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [progress, setProgress] = useState<Progress>({ instalando: false });
  const [erro, setErro] = useState<string | null>(null);
  const lastCheck = useRef(0);
  const mounted = useRef(true);
  const [prompt, setPrompt] = useState<HTMLDivElement | null>(null);
  useMeasuredSpace(prompt, SPACE_VAR, reservedSpace);

  const runCheck = useCallback(() => {
    lastCheck.current = Date.now();
    checkForUpdate()
      .then(
        (found) => {
          if (!mounted.current || !found) return;
          setOffer(found);
          setDismissed(false);
        },
        () => {
          // A failed check is silent; the next one tries again.
        },
      )
      .finally(() => {
        // Counted once handled, so the window's tests can tell a check that
        // found nothing from one still on its way.
        const root = document.documentElement;
        root.dataset.verificacoesDeAtualizacao = String(Number(root.dataset.verificacoesDeAtualizacao ?? 0) + 1);
      });
  }, []);

  useEffect(() => {
    mounted.current = true;
    runCheck();
    const timer = setInterval(runCheck, UPDATE_CHECK_INTERVAL_MS);
    const onFocus = () => {
      if (Date.now() - lastCheck.current > UPDATE_FOCUS_THRESHOLD_MS) runCheck();
    };
    window.addEventListener('focus', onFocus);
    return () => {
      mounted.current = false;
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, [runCheck]);

  if (!offer || dismissed) return null;

  const instalar = () => {
    setErro(null);
    setProgress({ instalando: true, valor: null });
    offer
      .instalar((valor) => {
        if (mounted.current) setProgress({ instalando: true, valor });
      })
      .catch(() => {
        if (!mounted.current) return;
        setProgress({ instalando: false });
        setErro(FALHA);
      });
  };

  const largura = progress.instalando
    ? progress.valor === null
      ? '5%'
      : `${percentOf(progress.valor)}%`
    : '0%';

  return (
    <div ref={setPrompt} className="aviso-atualizacao" role="status">
      <Icon nome="upload" tamanho={20} />
      <div className="aviso-atualizacao-texto">
        <strong>{`Nova versão ${offer.versao} disponível`}</strong>
        <span>{segundaLinha(offer, progress, erro)}</span>
        {progress.instalando && (
          <div className="barra">
            <div style={{ width: largura }} />
          </div>
        )}
      </div>
      {!progress.instalando && (
        <>
          <button type="button" className="btn btn-pri btn-peq" onClick={instalar}>
            Atualizar agora
          </button>
          <button
            type="button"
            className="btn-icone"
            aria-label="Lembrar depois"
            onClick={() => setDismissed(true)}
          >
            <Icon nome="close" tamanho={18} />
          </button>
        </>
      )}
    </div>
  );
}
