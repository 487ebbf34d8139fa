import { useCallback, useEffect, useState, type ReactNode } from 'react';
import { BROWSER_ADMIN_ONLY_TEXT, type AccessRecord } from '../api/backend';
import { SESSION_EXPIRED_TEXT } from '../api/errors';
import { isDesktopHost } from '../api/helpers';
import { api } from '../api/instance';
import { HomeScreen } from '../study/HomeScreen';
import { AppShell } from './AppShell';
import { guardStrayDrops } from './dropGuard';
import { lazyScreen } from './lazyScreen';
import { ScreenBoundary } from './ScreenBoundary';
import { SignInScreen } from './SignInScreen';
import { Logo } from './Logo';
import { navigate, useRoute, type Route } from './router';
import { LoadingState } from './states';
import { UpdateBanner } from './UpdateBanner';
// The worker is referenced here so the build always carries it; pdf.js itself
// is loaded only when a PDF is opened.
import pdfWorkerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

export const PDF_WORKER_URL = pdfWorkerUrl;

export const ACCESS_RECHECK_INTERVAL_MS = 60000;

// The screens come in chunks of their own, so the first screen waits only for
// the frame's code; the chunks are fetched as soon as that screen is drawn.
// The home screen stays in the main bundle: a stored sign-in opens on it.
const ModuleScreen = lazyScreen(() => import('../study/ModuleScreen').then((m) => m.ModuleScreen));
const GuideScreen = lazyScreen(() => import('../study/GuideScreen').then((m) => m.GuideScreen));
const HistoryScreen = lazyScreen(() => import('../study/HistoryScreen').then((m) => m.HistoryScreen));
const ProfileScreen = lazyScreen(() => import('../study/ProfileScreen').then((m) => m.ProfileScreen));
const MaterialScreen = lazyScreen(() => import('../viewers/MaterialScreen').then((m) => m.MaterialScreen));
const AdminArea = lazyScreen(() => import('../admin/AdminArea').then((m) => m.AdminArea));
const SCREENS = [ModuleScreen, GuideScreen, HistoryScreen, ProfileScreen, MaterialScreen, AdminArea];

// After the frame that shows the first screen has been painted.
function preloadScreensAfterNextPaint(): () => void {
  let timer = 0;
  const frame = requestAnimationFrame(() => {
    timer = window.setTimeout(() => {
      // A chunk that fails here says so where its screen is opened.
      for (const screen of SCREENS) screen.preload().catch(() => {});
    });
  });
  return () => {
    cancelAnimationFrame(frame);
    window.clearTimeout(timer);
  };
}

export const SIGN_OUT_NOTICES: Readonly<Record<string, string>> = {
  inativo: 'Seu acesso foi desativado. Se acha que é um engano, fale com o suporte.',
  sessao: SESSION_EXPIRED_TEXT,
};

// An ordinary browser serves administrators only.
const isWebAdminBuild = !isDesktopHost() && api.modo === 'supabase';

function noticeFor(motivo: string | undefined): string | null {
  return motivo !== undefined && Object.hasOwn(SIGN_OUT_NOTICES, motivo) ? SIGN_OUT_NOTICES[motivo] : null;
}

function screenFor(rota: Route, acesso: AccessRecord, aoSair: () => void): ReactNode {
  switch (rota.tela) {
    case 'setor':
      return <ModuleScreen id={rota.id!} />;
    case 'guia':
      return <GuideScreen id={rota.id!} />;
    case 'material':
      return <MaterialScreen id={rota.id!} />;
    case 'historico':
      return <HistoryScreen />;
    case 'perfil':
      return <ProfileScreen acesso={acesso} aoSair={aoSair} />;
    case 'admin':
      return acesso.admin ? <AdminArea aba={rota.aba ?? 'alunos'} /> : <HomeScreen acesso={acesso} />;
    default:
      return <HomeScreen acesso={acesso} />;
  }
}

/** The page's root: session restore, access re-check, sign-out notices and the screen of the route. */
export function App() {
  const [iniciando, setIniciando] = useState(true);
  const [acesso, setAcesso] = useState<AccessRecord | null>(null);
  const [aviso, setAviso] = useState<string | null>(null);
  const rota = useRoute();

  // The notice appears only once `sair` has finished, whatever its outcome.
  const encerrar = useCallback(async (texto: string | null) => {
    try {
      await api.sair();
    } catch {
      // a failed sign-out still ends the session on this page
    }
    setAcesso(null);
    setAviso(texto);
    navigate('/inicio');
  }, []);

  const sairPor = useCallback((motivo?: string) => encerrar(noticeFor(motivo)), [encerrar]);

  useEffect(() => guardStrayDrops(), []);

  useEffect(() => (iniciando ? undefined : preloadScreensAfterNextPaint()), [iniciando]);

  useEffect(() => {
    let vivo = true;
    api
      .sessaoAtual()
      .then(
        (registro) => {
          if (!vivo || !registro) return;
          if (registro.ativo) setAcesso(registro);
          else void sairPor(registro.motivo ?? 'inativo');
        },
        () => {
          // an unreachable back end leaves the user signed out, without a notice
        },
      )
      .finally(() => {
        if (vivo) setIniciando(false);
      });
    return () => {
      vivo = false;
    };
  }, [sairPor]);

  // The timer and the focus listener belong to the held record: replacing it restarts the period.
  useEffect(() => {
    if (!acesso) return;
    let vigente = true;
    const verificar = async () => {
      let registro: AccessRecord | null;
      try {
        registro = await api.verificarAcesso();
      } catch {
        registro = null;
      }
      if (!vigente) return;
      if (!registro) void sairPor('sessao');
      else if (!registro.ativo) void sairPor(registro.motivo ?? 'inativo');
      else if (registro.admin !== acesso.admin || registro.nome !== acesso.nome) setAcesso(registro);
    };
    const timer = window.setInterval(verificar, ACCESS_RECHECK_INTERVAL_MS);
    window.addEventListener('focus', verificar);
    return () => {
      vigente = false;
      window.clearInterval(timer);
      window.removeEventListener('focus', verificar);
    };
  }, [acesso, sairPor]);

  const barrado = isWebAdminBuild && acesso !== null && !acesso.admin;
  useEffect(() => {
    if (barrado) void encerrar(BROWSER_ADMIN_ONLY_TEXT);
  }, [barrado, encerrar]);

  const entrar = useCallback((registro: AccessRecord) => {
    setAviso(null);
    setAcesso(registro);
    navigate('/inicio');
  }, []);

  const sairDoPerfil = useCallback(() => void sairPor(), [sairPor]);

  if (iniciando) {
    return (
      <div className="abertura">
        <Logo grande />
        <LoadingState texto="Abrindo…" />
      </div>
    );
  }
  if (!acesso) {
    return (
      <>
        <SignInScreen aviso={aviso} aoEntrar={entrar} />
        <UpdateBanner key="atualizacao" />
      </>
    );
  }
  if (barrado) return null;
  return (
    <>
      <AppShell acesso={acesso} rota={rota}>
        <ScreenBoundary routeKey={`${rota.tela}/${rota.id ?? ''}/${rota.aba ?? ''}`}>
          {screenFor(rota, acesso, sairDoPerfil)}
        </ScreenBoundary>
      </AppShell>
      <UpdateBanner key="atualizacao" />
    </>
  );
}
