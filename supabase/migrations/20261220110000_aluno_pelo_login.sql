-- A student row names its sign-in. The rules found the caller's student by
-- the address of the token's sign-in: three index lookups (the sign-in, the
-- student by that address, the session) in every rule of every request. The
-- row now keeps the id of the sign-in under its address, so the caller is the
-- student of the token's subject, together with the token's open session: two
-- lookups, the same people refused. The link follows the address both ways:
-- a sign-in made for a student, or moved by the auth service, takes the
-- student at its new address; a student's change of address moves her
-- sign-in, and a deletion removes it.
--
-- The sign-ins left under an address that becomes a student's were found by
-- lower(email), which no index serves: an import of thousands of students
-- read every sign-in once per row and ran out of time. The auth service
-- stores addresses lower-case, so plain equality, which its unique index of
-- addresses serves, finds them.

-- Applied once: a second run stops here instead of passing unnoticed.
do $$
begin
  if exists (
    select 1 from pg_catalog.pg_attribute
    where attrelid = 'public.alunos'::regclass and attname = 'login_id' and not attisdropped
  ) then
    raise exception 'migração 20261220110000_aluno_pelo_login já aplicada';
  end if;
end
$$;

-- A hosted project's unique index of addresses leaves out single sign-on
-- accounts (is_sso_user), so only a lookup that names them out is served by
-- it; a local database gets the column here.
do $$
begin
  if not exists (
    select 1 from pg_catalog.pg_attribute
    where attrelid = 'auth.users'::regclass and attname = 'is_sso_user' and not attisdropped
  ) then
    alter table auth.users add column is_sso_user boolean not null default false;
  end if;
end
$$;

alter table public.alunos
  add column login_id uuid unique references auth.users (id) on delete set null;
comment on column public.alunos.login_id is 'O login do endereço do aluno, mantido pelas regras: por ele a pessoa que entra é achada.';

-- The link is the rules' own: the API's roles write every other column.
revoke insert, update on public.alunos from anon, authenticated, service_role;
grant insert (id, nome, email, status, motivo, origem, admin, criado_em),
      update (id, nome, email, status, motivo, origem, admin, criado_em)
  on public.alunos to anon, authenticated, service_role;

-- The sign-ins there are now.
update public.alunos a set login_id = l.id
  from (select distinct on (interno.normalizar_email(u.email)) u.id, interno.normalizar_email(u.email) as email
          from auth.users u
         where u.email is not null
         order by interno.normalizar_email(u.email), u.created_at desc) l
 where a.email = l.email;

-- The student whose sign-in the token was issued to, while the token's
-- session lasts. The link holds only while the sign-in has the student's
-- address, so it names the student that address names (interno.aluno_chamador);
-- a second sign-in under the address, which the link does not name, is found
-- there. The helpers ask the link first, each in a statement of its own, so
-- that the address is looked up only when the link names no one; a helper
-- called from the helpers, or one union of the two, measured slower.
create view interno.aluno_do_login as
  select a.* from public.alunos a
    join auth.sessions s on s.user_id = a.login_id
   where a.login_id = auth.uid()
     and s.id = (auth.jwt() ->> 'session_id')::uuid
     and (s.not_after is null or s.not_after > now());
revoke all on interno.aluno_do_login from public, anon, authenticated, service_role;

create or replace function interno.meu_aluno_id() returns uuid
language plpgsql stable security definer
set search_path = ''
as $$
declare
  v_id uuid;
begin
  select a.id into v_id from interno.aluno_do_login a;
  if not found then
    select a.id into v_id from interno.aluno_chamador a;
  end if;
  return v_id;
end
$$;

create or replace function interno.aluno_ativo() returns boolean
language plpgsql stable security definer
set search_path = ''
as $$
declare
  v_status text;
begin
  select a.status into v_status from interno.aluno_do_login a;
  if not found then
    select a.status into v_status from interno.aluno_chamador a;
  end if;
  return coalesce(v_status = 'ativo', false);
end
$$;

create or replace function interno.e_admin() returns boolean
language plpgsql stable security definer
set search_path = ''
as $$
declare
  v_admin boolean;
begin
  -- a token without a role is no right: never null, which `if not` would let through
  if coalesce(coalesce(auth.jwt() ->> 'role', auth.role()) = 'service_role', false) then
    return true;
  end if;
  select a.admin and a.status = 'ativo' into v_admin from interno.aluno_do_login a;
  if not found then
    select a.admin and a.status = 'ativo' into v_admin from interno.aluno_chamador a;
  end if;
  return coalesce(v_admin, false);
end
$$;

create or replace function interno.aluno_ativo_id() returns uuid
language plpgsql stable security definer
set search_path = ''
as $$
declare
  v_id uuid;
  v_status text;
begin
  select a.id, a.status into v_id, v_status from interno.aluno_do_login a;
  if not found then
    select a.id, a.status into v_id, v_status from interno.aluno_chamador a;
  end if;
  if v_status is distinct from 'ativo' then
    raise exception 'Seu acesso não está ativo.' using errcode = '42501';
  end if;
  return v_id;
end
$$;

-- Removes these sign-ins, their sessions first.
create function interno.apagar_logins(p_logins uuid[]) returns void
language plpgsql security definer
set search_path = ''
as $$
begin
  if cardinality(p_logins) = 0 then
    return;
  end if;
  perform interno.encerrar_sessoes(p_logins);
  delete from auth.users u where u.id = any (p_logins);
end
$$;

-- Removes the sign-ins under an address (stored lower-case by the auth
-- service), through its index of addresses.
create or replace function interno.apagar_logins(p_email text) returns void
language plpgsql security definer
set search_path = ''
as $$
begin
  perform interno.apagar_logins(array(
    select u.id from auth.users u where u.email = p_email and u.is_sso_user = false));
end
$$;

-- Keeps the sign-ins in step with the students. An address that becomes a
-- student's loses any sign-in left under it: its tokens must not act for the
-- new student. A changed address takes the student's sign-in with it and
-- ends its sessions. A deleted student's sign-in goes with them.
create or replace function interno.alunos_seguir_login() returns trigger
language plpgsql security definer
set search_path = ''
as $$
begin
  if tg_op = 'UPDATE' and old.email is not distinct from new.email then
    return null;
  end if;
  if tg_op in ('INSERT', 'UPDATE') then
    perform interno.apagar_logins(new.email);
  end if;
  if tg_op = 'UPDATE' and new.login_id is not null then
    update auth.users u set email = new.email, updated_at = now() where u.id = new.login_id;
    -- the auth service finds a taken address by the identity as well
    update auth.identities i
       set identity_data = i.identity_data || jsonb_build_object('email', new.email), updated_at = now()
     where i.user_id = new.login_id and i.provider = 'email';
    perform interno.encerrar_sessoes(array[new.login_id]);
  end if;
  if tg_op = 'DELETE' and old.login_id is not null then
    perform interno.apagar_logins(array[old.login_id]);
  end if;
  return null;
end
$$;

-- A sign-in is the student's under its address: made when a student asks for
-- her first code, or moved by the auth service, it leaves the student of its
-- old address and takes the one of its new.
create function interno.login_seguir_endereco() returns trigger
language plpgsql security definer
set search_path = ''
as $$
declare
  v_email text := interno.normalizar_email(new.email);
begin
  if tg_op = 'UPDATE' and old.email is not distinct from new.email then
    return null;
  end if;
  update public.alunos a set login_id = null
   where a.login_id = new.id and a.email is distinct from v_email;
  update public.alunos a set login_id = new.id
   where a.email = v_email and a.login_id is null;
  return null;
end
$$;

create trigger login_do_aluno
  after insert or update of email on auth.users
  for each row execute function interno.login_seguir_endereco();

revoke all on function interno.apagar_logins(uuid[]), interno.login_seguir_endereco() from public;

comment on table public.alunos is 'Alunos e administradores com o seu acesso; a pessoa que entra é achada pelo login a que o token foi dado, enquanto a sessão dura.';
