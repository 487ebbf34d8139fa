-- The token's claims as the rules read them. Both views of the caller compared
-- the session with auth.jwt() ->> 'session_id', and e_admin read the role
-- with auth.jwt() ->> 'role': each turns the whole claims into jsonb in every
-- rule of every request, which cost more than both index lookups of a view.
-- The single claim, when the REST layer sets one, is a setting read;
-- otherwise the claims are read as JSON text, which is only scanned. Same
-- claims, same people refused.

-- Applied once: a second run stops here instead of passing unnoticed.
do $$
begin
  if to_regclass('supabase_migrations.schema_migrations') is not null and exists (
    select 1 from supabase_migrations.schema_migrations where left(version, 14) = '20261221090000'
  ) then
    raise exception 'migração 20261221090000_sessao_do_token já aplicada';
  end if;
end
$$;

-- A claim of the request's token: the single claim when the REST layer sets
-- one, else read from the whole claims as JSON text. Plain SQL without
-- settings of its own, so that the views and helpers inline it.
create or replace function interno.claim_do_token(p_nome text) returns text
language sql stable
as $$
  select coalesce(
    nullif(pg_catalog.current_setting('request.jwt.claim.' || p_nome, true), ''),
    nullif(pg_catalog.current_setting('request.jwt.claims', true), '')::json ->> p_nome
  )
$$;
comment on function interno.claim_do_token(text) is 'Uma claim do token da requisição.';
revoke all on function interno.claim_do_token(text) from public;

create or replace view interno.chamador as
  select interno.normalizar_email(u.email) as email
    from auth.users u
    join auth.sessions s on s.user_id = u.id
   where u.id = auth.uid()
     and s.id = interno.claim_do_token('session_id')::uuid
     and (s.not_after is null or s.not_after > now());

create or replace view interno.aluno_do_login as
  select a.* from public.alunos a
    join auth.sessions s on s.user_id = a.login_id
   where a.login_id = auth.uid()
     and s.id = interno.claim_do_token('session_id')::uuid
     and (s.not_after is null or s.not_after > now());

-- The service key's role, read the same way.
create or replace function interno.e_admin() returns boolean
language plpgsql stable security definer
set search_path = ''
as $$
declare
  v_admin boolean;
begin
  -- a token without a role is no right: never null, which `if not` would let through
  if coalesce(interno.claim_do_token('role') = 'service_role', false) then
    return true;
  end if;
  select a.admin and a.status = 'ativo' into v_admin from interno.aluno_do_login a;
  if not found then
    select a.admin and a.status = 'ativo' into v_admin from interno.aluno_chamador a;
  end if;
  return coalesce(v_admin, false);
end
$$;
