-- The access rules' helpers, same answers, in PL/pgSQL. A SQL function that
-- carries its own search_path is never inlined, so each statement parsed and
-- planned its body again (and that of every helper it calls) at every read;
-- PL/pgSQL keeps the plans for the life of the connection.

-- Applied once: a second run stops here instead of passing unnoticed.
do $$
begin
  if exists (
    select 1 from pg_catalog.pg_proc p join pg_catalog.pg_language l on l.oid = p.prolang
    where p.oid = 'interno.aluno_ativo()'::regprocedure and l.lanname = 'plpgsql'
  ) then
    raise exception 'migração 20251213090000_acesso_plpgsql já aplicada';
  end if;
end
$$;

-- Trimmed and lower-cased: the sign-in sends addresses so, and every
-- comparison of addresses goes through here.
create or replace function interno.normalizar_email(p_email text) returns text
language plpgsql immutable
set search_path = ''
as $$
begin
  return nullif(lower(regexp_replace(p_email, '^\s+|\s+$', '', 'g')), '');
end
$$;

-- The caller's e-mail address from the request's claims, normalised.
create or replace function interno.email_chamador() returns text
language plpgsql stable
set search_path = ''
as $$
begin
  return interno.normalizar_email(coalesce(auth.jwt() ->> 'email', auth.email()));
end
$$;

-- The caller's student row, whatever its status. Security definer so that the
-- rules of alunos itself can use it without recursion.
create or replace function interno.meu_aluno_id() returns uuid
language plpgsql stable security definer
set search_path = ''
as $$
begin
  return (select a.id from public.alunos a where a.email = interno.email_chamador());
end
$$;

-- A student (or administrator) whose access is active.
create or replace function interno.aluno_ativo() returns boolean
language plpgsql stable security definer
set search_path = ''
as $$
begin
  return exists (
    select 1 from public.alunos a
    where a.email = interno.email_chamador() and a.status = 'ativo'
  );
end
$$;

-- An administrator whose own access is active, or the platform's service key.
create or replace function interno.e_admin() returns boolean
language plpgsql stable security definer
set search_path = ''
as $$
begin
  -- a token without a role is no right: never null, which `if not` would let through
  return coalesce(coalesce(auth.jwt() ->> 'role', auth.role()) = 'service_role', false)
      or exists (
        select 1 from public.alunos a
        where a.email = interno.email_chamador() and a.admin and a.status = 'ativo'
      );
end
$$;
