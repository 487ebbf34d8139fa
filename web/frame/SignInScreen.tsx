import { useEffect, useRef, useState, type ChangeEvent, type FormEvent } from 'react';
import type { AccessRecord } from '../api/backend';
import { AppError } from '../api/errors';
import { api } from '../api/instance';
import { Icon } from './Icon';
import { Logo } from './Logo';

export const SIGN_IN_CODE_LENGTH = 6;
export const RESEND_COOLDOWN_SECONDS = 60;

const EMAIL_PATTERN = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;

export interface SignInScreenProps {
  aoEntrar: (acesso: AccessRecord) => void;
  aviso?: string | null;
}

type Step = 'email' | 'codigo';

/** Sign-in without a password: the e-mail of the purchase, then the code it receives. */
export function SignInScreen({ aoEntrar, aviso }: SignInScreenProps) {
  const [step, setStep] = useState<Step>('email');
  const [email, setEmail] = useState('');
  const [codigo, setCodigo] = useState('');
  const [erro, setErro] = useState<string | null>(null);
  const [ocupado, setOcupado] = useState(false);
  const [contagem, setContagem] = useState(0);
  const codigoRef = useRef<HTMLInputElement>(null);
  // Guards against a second confirmation before React re-renders with `ocupado`.
  const ocupadoRef = useRef(false);
  const refocar = useRef(false);

  const endereco = email.trim().toLowerCase();

  useEffect(() => {
    if (contagem <= 0) return;
    const timer = window.setTimeout(() => setContagem((s) => s - 1), 1000);
    return () => window.clearTimeout(timer);
  }, [contagem]);

  useEffect(() => {
    if (step === 'codigo') codigoRef.current?.focus();
  }, [step]);

  // After a failed confirmation the field is enabled again only on this render.
  useEffect(() => {
    if (!ocupado && refocar.current) {
      refocar.current = false;
      codigoRef.current?.focus();
    }
  }, [ocupado]);

  function begin() {
    ocupadoRef.current = true;
    setOcupado(true);
  }

  function end() {
    ocupadoRef.current = false;
    setOcupado(false);
  }

  async function solicitar(event?: FormEvent) {
    event?.preventDefault();
    setErro(null);
    if (!EMAIL_PATTERN.test(email.trim())) {
      setErro('Digite um e-mail válido.');
      return;
    }
    begin();
    try {
      await api.solicitarCodigo(endereco);
      setStep('codigo');
      setCodigo('');
      setContagem(RESEND_COOLDOWN_SECONDS);
    } catch (failure) {
      setErro(failure instanceof AppError ? failure.message : 'Não foi possível enviar o código.');
    } finally {
      end();
    }
  }

  async function confirmar(valor: string) {
    if (valor.length !== SIGN_IN_CODE_LENGTH || ocupadoRef.current) return;
    setErro(null);
    begin();
    try {
      const acesso = await api.confirmarCodigo(endereco, valor);
      aoEntrar(acesso);
    } catch (failure) {
      setErro(failure instanceof AppError ? failure.message : 'Não foi possível confirmar o código.');
      setCodigo('');
      refocar.current = true;
    } finally {
      end();
    }
  }

  function onCodigoChange(event: ChangeEvent<HTMLInputElement>) {
    const digits = event.target.value.replace(/\D/g, '').slice(0, SIGN_IN_CODE_LENGTH);
    setCodigo(digits);
    if (digits.length === SIGN_IN_CODE_LENGTH) void confirmar(digits);
  }

  function trocarEmail() {
    setStep('email');
    setErro(null);
  }

  const erroLinha = erro && (
    <div className="alerta alerta-erro" role="alert">
      {erro}
    </div>
  );

  return (
    <div className="login">
      <div className="login-cartao">
        <Logo grande />
        <p className="login-promessa">O passo a passo para cada defeito, na sua bancada.</p>
        {aviso && (
          <div className="alerta alerta-aviso">
            <Icon nome="info" tamanho={18} />
            <span>{aviso}</span>
          </div>
        )}

        {step === 'email' ? (
          <form className="login-form" noValidate onSubmit={solicitar}>
            <label htmlFor="email">E-mail da compra</label>
            <div className="campo-icone">
              <Icon nome="mail" tamanho={18} />
              <input
                id="email"
                type="email"
                inputMode="email"
                autoComplete="email"
                autoFocus
                placeholder="voce@exemplo.com"
                value={email}
                disabled={ocupado}
                onChange={(e) => setEmail(e.target.value)}
              />
            </div>
            {erroLinha}
            <button type="submit" className="btn btn-pri btn-bloco" disabled={ocupado}>
              {ocupado ? 'Enviando…' : 'Receber código'}
            </button>
            <p className="login-ajuda">Você recebe um código de 6 dígitos no e-mail. Não precisa de senha.</p>
          </form>
        ) : (
          <form
            className="login-form"
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              void confirmar(codigo);
            }}
          >
            <label htmlFor="codigo">
              Código enviado para <strong>{endereco}</strong>
            </label>
            <div className="codigo-caixas" onClick={() => codigoRef.current?.focus()}>
              {Array.from({ length: SIGN_IN_CODE_LENGTH }, (_, i) => {
                const classes = ['codigo-caixa'];
                if (i < codigo.length) classes.push('cheia');
                if (i === codigo.length) classes.push('atual');
                return (
                  <div key={i} className={classes.join(' ')} aria-hidden="true">
                    {codigo[i] ?? ''}
                  </div>
                );
              })}
              <input
                ref={codigoRef}
                id="codigo"
                className="codigo-oculto"
                inputMode="numeric"
                autoComplete="one-time-code"
                maxLength={SIGN_IN_CODE_LENGTH}
                aria-label="Código de 6 dígitos"
                value={codigo}
                disabled={ocupado}
                onChange={onCodigoChange}
              />
            </div>
            {erroLinha}
            <button
              type="submit"
              className="btn btn-pri btn-bloco"
              disabled={ocupado || codigo.length < SIGN_IN_CODE_LENGTH}
            >
              {ocupado ? 'Conferindo…' : 'Entrar'}
            </button>
            <div className="login-linhas">
              <button type="button" className="btn-link" onClick={trocarEmail}>
                Trocar e-mail
              </button>
              <button
                type="button"
                className="btn-link"
                disabled={contagem > 0 || ocupado}
                onClick={() => void solicitar()}
              >
                {contagem > 0 ? `Reenviar em ${contagem}s` : 'Reenviar código'}
              </button>
            </div>
            <p className="login-ajuda">Não chegou? Confira a caixa de spam.</p>
          </form>
        )}
      </div>
    </div>
  );
}
