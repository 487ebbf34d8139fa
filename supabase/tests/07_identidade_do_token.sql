-- A token acts for the person it was issued to, whatever becomes of the
-- address its claim carries: a student whose address changes stays themself
-- and their sessions end; a new student under the old address is someone
-- else; a deleted student's token is nobody; and an address given to a
-- student carries no sign-in left under it by anyone else.
begin;
set search_path = tap, public;
select plan(23);

-- A sign-in session with its refresh token, as the auth service records them.
create function pg_temp.sessao(p_login uuid) returns void
language sql as $$
  with s as (insert into auth.sessions (user_id) values (p_login) returning id)
  insert into auth.refresh_tokens (token, user_id, session_id)
  select md5(random()::text), p_login::text, s.id from s
$$;

create function pg_temp.sessoes(p_login uuid) returns text
language sql as $$
  select format('%s sessões, %s tokens',
                (select count(*) from auth.sessions where user_id = p_login),
                (select count(*) from auth.refresh_tokens where user_id = p_login::text))
$$;

-- Tokens by name: the sign-in each was issued to and the address in its claim.
create temp table tokens (nome text primary key, sub uuid, email text);
grant select on tokens to authenticated;

-- Carlos signs in, on two computers; João too.
insert into tokens values
  ('carlos', tap_fixture.login('aluno@example.com'), 'aluno@example.com'),
  ('joao', tap_fixture.login('joao.pereira@example.com'), 'joao.pereira@example.com');
select pg_temp.sessao(sub) from tokens, generate_series(1, 2) where nome = 'carlos';
select pg_temp.sessao(sub) from tokens where nome = 'joao';

-- The school moves Carlos to a new address and gives the old one to a new
-- student, who signs in.
select tap_fixture.como('admin', $$select public.admin_trocar_email('e0000000-0000-4000-8000-000000000002', 'carlos.novo@example.com')::text$$);
select tap_fixture.como('admin', $$select public.admin_adicionar_aluno('Aluno Novo', 'aluno@example.com')::text$$);
insert into tokens values ('novo', tap_fixture.login('aluno@example.com'), 'aluno@example.com');

create temp table casos (ordem serial, token text, o_que text, sql text, esperado text);
insert into casos (token, o_que, sql, esperado) values
  ('carlos', 'é quem entrou, no endereço novo', $$select public.meu_acesso()::jsonb - 'motivo' - 'admin'$$,
   '{"nome": "Carlos Henrique Souza", "ativo": true, "email": "carlos.novo@example.com"}'),
  ('carlos', 'lê o próprio progresso', 'select count(*)::text from public.progresso', '9'),
  ('carlos', 'lê o próprio histórico', 'select count(*)::text from public.historico', '3'),
  ('carlos', 'não lê o cadastro do aluno novo', $$select count(*)::text from public.alunos where email = 'aluno@example.com'$$, '0'),
  ('novo', 'é o aluno novo', $$select public.meu_acesso()::jsonb - 'motivo' - 'admin'$$,
   '{"nome": "Aluno Novo", "ativo": true, "email": "aluno@example.com"}'),
  ('novo', 'não lê o progresso de Carlos', 'select count(*)::text from public.progresso', '0'),
  ('novo', 'não lê o histórico de Carlos', 'select count(*)::text from public.historico', '0'),
  ('joao', 'segue sendo João', $$select public.meu_acesso() ->> 'nome'$$, 'João Pereira');

select is(tap_fixture.com_token(t.sub, t.email, c.sql), c.esperado, c.token || ': ' || c.o_que)
from casos c join tokens t on t.nome = c.token
order by c.ordem;

select isnt((select sub from tokens where nome = 'novo'), (select sub from tokens where nome = 'carlos'),
            'the new student signs in as someone new');
select is(pg_temp.sessoes(sub), '0 sessões, 0 tokens', 'a change of address ends the student''s sessions')
from tokens where nome = 'carlos';
select is(pg_temp.sessoes(sub), '1 sessões, 1 tokens', 'and no one else''s')
from tokens where nome = 'joao';

-- Deleted, Carlos's token is nobody, though it is still signed and unexpired.
select tap_fixture.como('admin', $$delete from public.alunos where id = 'e0000000-0000-4000-8000-000000000002' returning 'apagado'$$);
select is((select count(*)::int from auth.users u join tokens t on t.sub = u.id where t.nome = 'carlos'), 0,
          'a deleted student''s sign-in goes with them');
select throws_ok(
  format('select tap_fixture.com_token(%L, %L, %L)', sub, email, 'select public.meu_acesso()'),
  '42501', null, 'a deleted student''s token has no access record')
from tokens where nome = 'carlos';
select is(tap_fixture.com_token(sub, email, 'select count(*)::text from public.setores'), '0',
          'and reads nothing')
from tokens where nome = 'carlos';
-- a signed token whose sign-in never existed, claiming the administrator's address
select is(tap_fixture.com_token(gen_random_uuid(), 'admin@example.com', 'select count(*)::text from public.alunos'), '0',
          'a claim alone gives no one''s rights');

-- A sign-in left under an address (from before these rules, or made by hand)
-- is gone once the address becomes a student's, however it becomes one.
create temp table formas (ordem serial, como text, email text, sql text);
insert into formas (como, email, sql) values
  ('adicionar', 'sobra1@example.com', $$select public.admin_adicionar_aluno('', 'sobra1@example.com')::text$$),
  ('importar', 'sobra2@example.com', $$select public.admin_importar_alunos('[{"email": "Sobra2@example.com"}]')::text$$),
  ('inserir direto', 'sobra3@example.com', $$insert into public.alunos (email) values ('sobra3@example.com') returning email$$),
  ('trocar para', 'sobra4@example.com', $$select public.admin_trocar_email('e0000000-0000-4000-8000-000000000005', 'sobra4@example.com')::text$$);
grant select on formas to authenticated;
insert into tokens select 'sobra de ' || como, tap_fixture.login(email), email from formas;
select pg_temp.sessao(t.sub) from tokens t where t.nome like 'sobra de %';
select tap_fixture.como('admin', f.sql) from formas f order by f.ordem;

-- (the one moved there is an active student: the token must not act as her)
select is(tap_fixture.com_token(t.sub, t.email, 'select count(*)::text from public.setores'), '0',
          f.como || ': the left sign-in''s token reads nothing')
from formas f join tokens t on t.nome = 'sobra de ' || f.como
order by f.ordem;
select is(pg_temp.sessoes(t.sub), '0 sessões, 0 tokens', f.como || ': its sessions end')
from formas f join tokens t on t.nome = 'sobra de ' || f.como
order by f.ordem;

select * from finish();
rollback;
