-- The token's session as the rules read it. Both views of the caller compared
-- the session with auth.jwt() ->> 'session_id', which turns the whole claims
-- into jsonb in every rule of every request: that cost more than both index
-- lookups of the view. The single claim, when the REST layer sets one, is a
-- setting read; otherwise the claims are read as JSON text, which is only
-- scanned. Same session, same people refused.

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

-- Plain SQL without settings of its own, so that the views inline it.
create or replace function interno.sessao_do_token() returns uuid
language sql stable
as $$
  select coalesce(
    nullif(pg_catalog.current_setting('request.jwt.claim.session_id', true), ''),
    nullif(pg_catalog.current_setting('request.jwt.claims', true), '')::json ->> 'session_id'
  )::uuid
$$;
comment on function interno.sessao_do_token() is 'A sessão do token da requisição.';
revoke all on function interno.sessao_do_token() from public;

create or replace view interno.chamador as
  select interno.normalizar_email(u.email) as email
    from auth.users u
    join auth.sessions s on s.user_id = u.id
   where u.id = auth.uid()
     and s.id = interno.sessao_do_token()
     and (s.not_after is null or s.not_after > now());

create or replace view interno.aluno_do_login as
  select a.* from public.alunos a
    join auth.sessions s on s.user_id = a.login_id
   where a.login_id = auth.uid()
     and s.id = interno.sessao_do_token()
     and (s.not_after is null or s.not_after > now());
