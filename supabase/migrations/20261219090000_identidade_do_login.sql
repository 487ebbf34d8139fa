-- A token acts for the person it was issued to. The caller's address was the
-- token's e-mail claim, so after a change of address a token issued before it
-- acted for whoever got the old address next. The address now comes from the
-- sign-in record of the token's subject, while the token's session lasts, and
-- a student's sign-in follows the student: a change of address moves it and
-- ends its sessions, a deletion removes it, and an address given to a student
-- carries no sign-in of anyone else.

-- Applied once: a second run stops here instead of passing unnoticed.
do $$
begin
  if exists (
    select 1 from pg_catalog.pg_trigger
    where tgrelid = 'public.alunos'::regclass and tgname = 'alunos_login'
  ) then
    raise exception 'migração 20261219090000_identidade_do_login já aplicada';
  end if;
end
$$;

-- A hosted project's auth service keeps its sessions, refresh tokens and
-- identities in these tables; a local database gets them here, with the
-- hosted columns that the rules and the local sign-in service use
-- (refresh_tokens.user_id is text there).
do $$
begin
  if to_regclass('auth.sessions') is null then
    create table auth.sessions (
      id uuid primary key default gen_random_uuid(),
      user_id uuid not null references auth.users (id) on delete cascade,
      created_at timestamptz default now(),
      updated_at timestamptz default now(),
      not_after timestamptz
    );
    create index sessions_user_id_idx on auth.sessions (user_id);
  end if;
  if to_regclass('auth.refresh_tokens') is null then
    create table auth.refresh_tokens (
      id bigserial primary key,
      token varchar(255) unique,
      user_id varchar(255),
      revoked boolean default false,
      created_at timestamptz default now(),
      updated_at timestamptz default now(),
      parent varchar(255),
      session_id uuid references auth.sessions (id) on delete cascade
    );
    create index refresh_tokens_session_id_idx on auth.refresh_tokens (session_id);
    create index refresh_tokens_user_id_idx on auth.refresh_tokens (user_id);
  end if;
  if to_regclass('auth.identities') is null then
    create table auth.identities (
      id uuid primary key default gen_random_uuid(),
      provider_id text not null,
      user_id uuid not null references auth.users (id) on delete cascade,
      identity_data jsonb not null,
      provider text not null,
      last_sign_in_at timestamptz,
      created_at timestamptz default now(),
      updated_at timestamptz default now(),
      email text generated always as (lower(identity_data ->> 'email')) stored,
      unique (provider_id, provider)
    );
    create index identities_user_id_idx on auth.identities (user_id);
  end if;
end
$$;

-- The caller's address: that of the sign-in the token was issued to, as it is
-- now, while the token's session lasts. A token of an ended session (signed
-- out, address changed, student deleted) is nobody, though it is still signed
-- and unexpired. A view, so that the rules' helpers read it inside their own
-- statement; only they and the procedures read it, as its owner.
create view interno.chamador as
  select interno.normalizar_email(u.email) as email
    from auth.users u
    join auth.sessions s on s.user_id = u.id
   where u.id = auth.uid()
     and s.id = (auth.jwt() ->> 'session_id')::uuid
     and (s.not_after is null or s.not_after > now());
comment on view interno.chamador is 'O endereço de quem chama: o do login a que o token foi dado, enquanto a sessão dura.';
revoke all on interno.chamador from public, anon, authenticated, service_role;

create or replace function interno.email_chamador() returns text
language plpgsql stable security definer
set search_path = ''
as $$
begin
  return (select c.email from interno.chamador c);
end
$$;

-- The caller's student row, if the caller is one; read by the rules' helpers
-- in their own statement, like the caller.
create view interno.aluno_chamador as
  select a.* from public.alunos a join interno.chamador c on a.email = c.email;
revoke all on interno.aluno_chamador from public, anon, authenticated, service_role;

-- The helpers of the rules, as before, with the caller read in their statement.
create or replace function interno.meu_aluno_id() returns uuid
language plpgsql stable security definer
set search_path = ''
as $$
begin
  return (select a.id from interno.aluno_chamador a);
end
$$;

create or replace function interno.aluno_ativo() returns boolean
language plpgsql stable security definer
set search_path = ''
as $$
begin
  return exists (select 1 from interno.aluno_chamador a where a.status = 'ativo');
end
$$;

create or replace function interno.e_admin() returns boolean
language plpgsql stable security definer
set search_path = ''
as $$
begin
  -- a token without a role is no right: never null, which `if not` would let through
  return coalesce(coalesce(auth.jwt() ->> 'role', auth.role()) = 'service_role', false)
      or exists (select 1 from interno.aluno_chamador a where a.admin and a.status = 'ativo');
end
$$;

-- The caller's rights. A student whose access was cut gets the key
-- "inativo", which the app words; a token whose session has ended gets a key
-- of its own, which signs the app out without telling of a cut access.
create or replace function public.meu_acesso() returns json
language plpgsql stable security definer
set search_path = ''
as $$
declare
  v_email text := interno.email_chamador();
  v_aluno public.alunos;
begin
  if v_email is null and auth.uid() is not null then
    return json_build_object('ativo', false, 'admin', false, 'nome', null,
                             'email', interno.normalizar_email(auth.jwt() ->> 'email'),
                             'motivo', 'sessao_encerrada');
  end if;
  if v_email is null then
    raise exception 'Entre com o seu e-mail para continuar.' using errcode = '42501';
  end if;
  select * into v_aluno from public.alunos a where a.email = v_email;
  if not found then
    return json_build_object('ativo', false, 'admin', false, 'nome', null,
                             'email', v_email, 'motivo', 'inativo');
  end if;
  return json_build_object(
    'ativo', v_aluno.status = 'ativo',
    'admin', v_aluno.admin,
    'nome', v_aluno.nome,
    'email', v_aluno.email,
    'motivo', case when v_aluno.status = 'ativo' then null else 'inativo' end);
end
$$;

-- Ends every session of these sign-ins: their refresh tokens stop working.
create function interno.encerrar_sessoes(p_usuarios uuid[]) returns void
language plpgsql security definer
set search_path = ''
as $$
begin
  delete from auth.sessions where user_id = any (p_usuarios);
  -- tokens of sessions made before sessions were recorded
  delete from auth.refresh_tokens
   where user_id in (select u::text from unnest(p_usuarios) u);
end
$$;

-- Removes the sign-ins under an address, their sessions first.
create function interno.apagar_logins(p_email text) returns void
language plpgsql security definer
set search_path = ''
as $$
declare
  v_logins uuid[];
begin
  select coalesce(array_agg(u.id), '{}') into v_logins from auth.users u where lower(u.email) = p_email;
  perform interno.encerrar_sessoes(v_logins);
  delete from auth.users u where u.id = any (v_logins);
end
$$;

-- Keeps the sign-ins in step with the students. An address that becomes a
-- student's loses any sign-in left under it (a deleted student's, a student's
-- from before a change of address): its tokens must not act for the new
-- student. A changed address takes the student's sign-in with it, so that
-- the student, signing in at the new address, is themself again; the sessions
-- signed in under the old address end. A deleted student's sign-in goes with
-- them.
create function interno.alunos_seguir_login() returns trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  v_movidos uuid[];
begin
  if tg_op = 'UPDATE' and old.email is not distinct from new.email then
    return null;
  end if;
  if tg_op in ('INSERT', 'UPDATE') then
    perform interno.apagar_logins(new.email);
  end if;
  if tg_op = 'UPDATE' then
    with movidos as (
      update auth.users u set email = new.email, updated_at = now()
       where lower(u.email) = old.email
      returning u.id
    )
    select coalesce(array_agg(m.id), '{}') into v_movidos from movidos m;
    -- the auth service finds a taken address by the identity as well
    update auth.identities i
       set identity_data = i.identity_data || jsonb_build_object('email', new.email), updated_at = now()
     where i.user_id = any (v_movidos) and i.provider = 'email';
    perform interno.encerrar_sessoes(v_movidos);
  end if;
  if tg_op = 'DELETE' then
    perform interno.apagar_logins(old.email);
  end if;
  return null;
end
$$;

comment on table public.alunos is 'Alunos e administradores com o seu acesso; a pessoa que entra é achada pelo e-mail do login a que o token foi dado, enquanto a sessão dura.';

create trigger alunos_login
  after insert or delete or update of email on public.alunos
  for each row execute function interno.alunos_seguir_login();

revoke all on function interno.encerrar_sessoes(uuid[]), interno.apagar_logins(text),
  interno.alunos_seguir_login() from public;
