-- Test helpers, loaded only into the tests' own database: pgTAP, and ways to
-- act as each kind of caller exactly as the REST layer does (role and claims
-- set for the transaction).
create schema tap;
create extension pgtap with schema tap;
create schema tap_fixture;

create table tap_fixture.migracoes (nome text primary key, texto text not null);
create table tap_fixture.arquivos (
  bucket text, name text, file text, content_type text, tamanho bigint, inicio_hex text
);

-- The sign-in under an address, with its e-mail identity, as the auth service
-- keeps them: made on first use, as the first code made it.
create function tap_fixture.login(p_email text) returns uuid
language plpgsql as $$
declare
  v_id uuid;
begin
  select u.id into v_id from auth.users u where u.email = p_email;
  if v_id is null then
    insert into auth.users (email) values (p_email) returning id into v_id;
    insert into auth.identities (provider_id, user_id, identity_data, provider)
    values (v_id::text, v_id, jsonb_build_object('sub', v_id::text, 'email', p_email), 'email');
  end if;
  return v_id;
end
$$;

-- Signing in with a code: a new session of the sign-in, with its refresh token.
create function tap_fixture.sessao_nova(p_login uuid) returns uuid
language plpgsql as $$
declare
  v_id uuid;
begin
  insert into auth.sessions (user_id) values (p_login) returning id into v_id;
  insert into auth.refresh_tokens (token, user_id, session_id) values (md5(random()::text), p_login::text, v_id);
  return v_id;
end
$$;

-- A session of the sign-in, as signing in with a code opens one: the newest
-- still open, or a new one.
create function tap_fixture.sessao(p_login uuid) returns uuid
language plpgsql as $$
declare
  v_id uuid;
begin
  select s.id into v_id from auth.sessions s where s.user_id = p_login order by s.created_at desc limit 1;
  if v_id is null then
    insert into auth.sessions (user_id) values (p_login) returning id into v_id;
  end if;
  return v_id;
end
$$;

-- Acts as the bearer of a token: claims as the REST layer sets them (the
-- whole JSON and the single claims, or, as some layers do, the JSON alone)
-- and the token's role.
create function tap_fixture.portar(p_papel text, p_sub uuid, p_sessao uuid, p_email text,
                                   p_com_papel boolean default true, p_avulsas boolean default true)
returns void
language plpgsql as $$
declare
  v_claims json := json_strip_nulls(json_build_object(
    'sub', p_sub, 'session_id', p_sessao, 'email', p_email,
    'role', case when p_com_papel then p_papel end));
begin
  perform set_config('request.jwt.claims', v_claims::text, true);
  if p_avulsas then
    perform set_config('request.jwt.claim.sub', coalesce(v_claims ->> 'sub', ''), true);
    perform set_config('request.jwt.claim.email', coalesce(p_email, ''), true);
    perform set_config('request.jwt.claim.role', coalesce(v_claims ->> 'role', ''), true);
    perform set_config('request.jwt.claim.session_id', coalesce(v_claims ->> 'session_id', ''), true);
  end if;
  execute format('set local role %I', p_papel);
end
$$;

-- Back to the test's own role, with no claims.
create function tap_fixture.largar() returns void
language plpgsql as $$
begin
  reset role;
  perform set_config('request.jwt.claims', '', true);
  perform set_config('request.jwt.claim.sub', '', true);
  perform set_config('request.jwt.claim.email', '', true);
  perform set_config('request.jwt.claim.role', '', true);
  perform set_config('request.jwt.claim.session_id', '', true);
end
$$;

-- The callers of the access table, each signed in now under their address
-- (the token names the sign-in and its session, and carries the address in
-- its claim).
create function tap_fixture.entrar(p_quem text) returns void
language plpgsql as $$
declare
  v_papel text;
  v_email text;
  v_login uuid;
begin
  case p_quem
    when 'anon' then v_papel := 'anon';
    when 'servico' then v_papel := 'service_role';
    when 'ativo' then v_papel := 'authenticated'; v_email := 'aluno@example.com';
    when 'inativo' then v_papel := 'authenticated'; v_email := 'inativo@example.com';
    when 'estranho' then v_papel := 'authenticated'; v_email := 'ninguem@example.com';
    when 'admin' then v_papel := 'authenticated'; v_email := 'admin@example.com';
    when 'admin_inativo' then v_papel := 'authenticated'; v_email := 'ex.admin@example.com';
    -- a token that names no role: the rules must not read a missing role as a right
    when 'sem_papel' then v_papel := 'authenticated'; v_email := 'ninguem@example.com';
    else v_papel := 'authenticated'; v_email := p_quem;  -- any address
  end case;
  if v_email is not null then
    v_login := tap_fixture.login(v_email);
  end if;
  perform tap_fixture.portar(v_papel, v_login,
                             case when v_login is not null then tap_fixture.sessao(v_login) end,
                             v_email, p_quem <> 'sem_papel');
end
$$;

-- Runs one statement as a caller and undoes it. Answers 'sim' when the
-- caller saw (a read) or changed (a write) at least one row, 'não' when the
-- rules hid every row or refused, and the error otherwise.
create function tap_fixture.acesso(p_quem text, p_sql text) returns text
language plpgsql as $$
declare
  v_linhas bigint;
begin
  begin
    perform tap_fixture.entrar(p_quem);
    if p_sql ~* '^\s*select' then
      execute format('select count(*) from (%s) q', p_sql) into v_linhas;
    else
      execute p_sql;
      get diagnostics v_linhas = row_count;
    end if;
    raise exception using errcode = 'OZ001', message = v_linhas::text;
  exception
    when sqlstate 'OZ001' then
      return case when sqlerrm::bigint > 0 then 'sim' else 'não' end;
    when insufficient_privilege then
      return 'não';
    when others then
      return 'erro ' || sqlstate || ': ' || sqlerrm;
  end;
end
$$;

-- Runs a statement as a caller and keeps its effect (the test's own
-- transaction is rolled back at the end); answers the first column of the
-- first row, as text.
create function tap_fixture.como(p_quem text, p_sql text) returns text
language plpgsql as $$
declare
  v_resposta text;
begin
  perform tap_fixture.entrar(p_quem);
  execute p_sql into v_resposta;
  perform tap_fixture.largar();
  return v_resposta;
end
$$;

-- Runs a statement with a token issued earlier, whatever has become of its
-- sign-in, its session and the address its claim carries since; keeps the
-- effect and answers as como does.
create function tap_fixture.com_token(p_sub uuid, p_sessao uuid, p_email text, p_sql text,
                                      p_avulsas boolean default true)
returns text
language plpgsql as $$
declare
  v_resposta text;
begin
  perform tap_fixture.portar('authenticated', p_sub, p_sessao, p_email, true, p_avulsas);
  execute p_sql into v_resposta;
  perform tap_fixture.largar();
  return v_resposta;
end
$$;

-- An administrator whose own access was cut, for the refusals.
insert into public.alunos (nome, email, status, motivo, admin)
values ('Antigo Administrador', 'ex.admin@example.com', 'inativo', 'outro', true);

-- Another student's marks and visits, which nobody else may see.
insert into public.progresso (aluno_id, passo_id)
select id, 'c0000000-0000-4000-8000-000000000101' from public.alunos where email = 'joao.pereira@example.com';
insert into public.historico (aluno_id, guia_id)
select id, 'b0000000-0000-4000-8000-000000000001' from public.alunos where email = 'joao.pereira@example.com';

-- One object in each bucket.
insert into storage.objects (bucket_id, name) values
  ('materiais', 'a0000000-0000-4000-8000-000000000003/c66256e3-1479-43d3-a3fe-83d1f43fe666.pdf'),
  ('materiais', 'passos/conector-carga.png'),
  ('atualizacoes', 'latest.json');

grant usage on schema tap, tap_fixture to anon, authenticated, service_role;
grant execute on all functions in schema tap, tap_fixture to anon, authenticated, service_role;
