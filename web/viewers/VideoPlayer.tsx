import { useCallback, useEffect, useRef, useState } from 'react';
import { Icon } from '../frame/Icon';

/** A fresh address is asked for at most this often, however many errors arrive. */
export const VIDEO_RENEWAL_INTERVAL_MS = 10_000;

export interface VideoPlayerProps {
  url: string;
  /** A fresh address of the same material. */
  renovarUrl: () => Promise<string>;
}

/** The platform's own player; an expired address is renewed and playback goes on where it was. */
export function VideoPlayer({ url, renovarUrl }: VideoPlayerProps) {
  const [fonte, setFonte] = useState(url);
  const [cheio, setCheio] = useState(false);
  const ultimaRenovacao = useRef(0);
  const recipiente = useRef<HTMLDivElement>(null);
  const video = useRef<HTMLVideoElement>(null);

  useEffect(() => setFonte(url), [url]);

  const renovar = useCallback(async () => {
    const el = video.current;
    const agora = Date.now();
    if (!el || agora - ultimaRenovacao.current < VIDEO_RENEWAL_INTERVAL_MS) return;
    ultimaRenovacao.current = agora;
    const tempo = el.currentTime;
    const tocando = !el.paused;
    let nova: string;
    try {
      nova = await renovarUrl();
    } catch {
      return; // the element shows its own state
    }
    el.addEventListener(
      'loadedmetadata',
      () => {
        el.currentTime = tempo;
        if (tocando) el.play().catch(() => {});
      },
      { once: true },
    );
    setFonte(nova);
  }, [renovarUrl]);

  useEffect(() => {
    const aoMudar = () => setCheio(document.fullscreenElement !== null && document.fullscreenElement === recipiente.current);
    document.addEventListener('fullscreenchange', aoMudar);
    return () => document.removeEventListener('fullscreenchange', aoMudar);
  }, []);

  const alternarTelaCheia = () => {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else {
      recipiente.current?.requestFullscreen().catch(() => {});
    }
  };

  return (
    <div ref={recipiente} className={cheio ? 'player player-cheio' : 'player'}>
      <video ref={video} src={fonte} controls playsInline preload="metadata" onError={() => void renovar()} />
      <button
        type="button"
        className="btn-icone player-tela-cheia"
        aria-label={cheio ? 'Sair da tela cheia' : 'Tela cheia'}
        title={cheio ? 'Sair da tela cheia' : 'Tela cheia'}
        onClick={alternarTelaCheia}
      >
        <Icon nome="expand" tamanho={18} />
      </button>
    </div>
  );
}
