-- A token acts for the person it was issued to, whatever becomes of the
-- address its claim carries: a student whose address changes keeps their
-- sign-in and their rows, and the sessions of the old address end; a new
-- student under the old address is someone else; a deleted student's token
-- is nobody; and an address given to a student carries no sign-in left under
-- it by anyone else.
begin;
set search_path = tap, public;
select plan(30);

-- Tokens by name: the sign-in and session each was issued to, and the address
-- in its claim.
create temp table tokens (nome text primary key, sub uuid, sessao uuid, email text);
grant select on tokens to authenticated;

-- Signs in with a code: a new session with its refresh token.
create function pg_temp.entrar(p_nome text, p_email text) returns void
language sql as $$
  insert into tokens select p_nome, l, tap_fixture.sessao_nova(l), p_email from tap_fixture.login(p_email) l
$$;

create function pg_temp.sessoes(p_login uuid) returns text
language sql as $$
  select format('%s sessões, %s tokens',
                (select count(*) from auth.sessions where user_id = p_login),
                (select count(*) from auth.refresh_tokens where user_id = p_login::text))
$$;

create function pg_temp.com(p_token text, p_sql text) returns text
language sql as $$
  select tap_fixture.com_token(t.sub, t.sessao, t.email, p_sql) from tokens t where t.nome = p_token
$$;

-- Carlos signs in on two computers; João on one.
select pg_temp.entrar('carlos', 'aluno@example.com');
select pg_temp.entrar('carlos no outro computador', 'aluno@example.com');
select pg_temp.entrar('joao', 'joao.pereira@example.com');

-- The school moves Carlos to a new address and gives the old one to a new
-- student; both sign in.
select tap_fixture.como('admin', $$select public.admin_trocar_email('e0000000-0000-4000-8000-000000000002', 'carlos.novo@example.com')::text$$);
select tap_fixture.como('admin', $$select public.admin_adicionar_aluno('Aluno Novo', 'aluno@example.com')::text$$);
select pg_temp.entrar('novo', 'aluno@example.com');
select pg_temp.entrar('carlos de novo', 'carlos.novo@example.com');

create temp table casos (ordem serial, token text, o_que text, sql text, esperado text);
insert into casos (token, o_que, sql, esperado) values
  ('carlos', 'is signed out, not the new student', $$select public.meu_acesso()::jsonb - 'email' - 'nome' - 'admin'$$,
   '{"ativo": false, "motivo": "sessao_encerrada"}'),
  ('carlos', 'reads no progress', 'select count(*)::text from public.progresso', '0'),
  ('carlos', 'reads no history', 'select count(*)::text from public.historico', '0'),
  ('carlos', 'reads no student record', 'select count(*)::text from public.alunos', '0'),
  ('carlos no outro computador', 'is signed out too', $$select public.meu_acesso() ->> 'motivo'$$, 'sessao_encerrada'),
  ('carlos de novo', 'is Carlos at the new address', $$select public.meu_acesso()::jsonb - 'motivo' - 'admin'$$,
   '{"nome": "Carlos Henrique Souza", "ativo": true, "email": "carlos.novo@example.com"}'),
  ('carlos de novo', 'reads his progress', 'select count(*)::text from public.progresso', '9'),
  ('carlos de novo', 'reads his history', 'select count(*)::text from public.historico', '3'),
  ('novo', 'is the new student', $$select public.meu_acesso()::jsonb - 'motivo' - 'admin'$$,
   '{"nome": "Aluno Novo", "ativo": true, "email": "aluno@example.com"}'),
  ('novo', 'reads none of Carlos''s progress', 'select count(*)::text from public.progresso', '0'),
  ('novo', 'reads none of Carlos''s history', 'select count(*)::text from public.historico', '0'),
  ('joao', 'is still João', $$select public.meu_acesso() ->> 'nome'$$, 'João Pereira');

select is(pg_temp.com(c.token, c.sql), c.esperado, c.token || ': ' || c.o_que)
from casos c order by c.ordem;

select is((select sub from tokens where nome = 'carlos de novo'), (select sub from tokens where nome = 'carlos'),
          'the change of address moved Carlos''s sign-in with him');
select is((select i.email from auth.identities i join tokens t on t.sub = i.user_id where t.nome = 'carlos'),
          'carlos.novo@example.com', 'and its e-mail identity');
select isnt((select sub from tokens where nome = 'novo'), (select sub from tokens where nome = 'carlos'),
            'the new student signs in as someone new');
select is(pg_temp.sessoes(sub), '1 sessões, 1 tokens', 'the change of address ended the sessions before it')
from tokens where nome = 'carlos';
select is(pg_temp.sessoes(sub), '1 sessões, 1 tokens', 'and no one else''s')
from tokens where nome = 'joao';

-- Deleted, Carlos's tokens are nobody, though still signed and unexpired.
select tap_fixture.como('admin', $$delete from public.alunos where id = 'e0000000-0000-4000-8000-000000000002' returning 'apagado'$$);
select is((select count(*)::int from auth.users u join tokens t on t.sub = u.id where t.nome = 'carlos'), 0,
          'a deleted student''s sign-in goes with them');
select is(pg_temp.com('carlos de novo', $$select public.meu_acesso() ->> 'motivo'$$), 'sessao_encerrada',
          'a deleted student''s token is signed out');
select is(pg_temp.com('carlos de novo', 'select count(*)::text from public.setores'), '0', 'and reads nothing');

-- Signed tokens whose claims name the administrator's address: without her
-- sign-in and a session of it, they give none of her rights.
insert into tokens
select 'sessão de outra pessoa', gen_random_uuid(), (select sessao from tokens where nome = 'joao'), 'admin@example.com'
union all
select 'sessão encerrada da administradora', tap_fixture.login('admin@example.com'), gen_random_uuid(), 'admin@example.com';
select is(pg_temp.com(t.nome, 'select count(*)::text from public.alunos'), '0', t.nome || ': gives no rights')
from tokens t where t.email = 'admin@example.com' order by t.nome;

-- A sign-in left under an address (from before these rules, or made by hand)
-- is gone once the address becomes a student's, however it becomes one.
create temp table formas (ordem serial, como text, email text, sql text);
insert into formas (como, email, sql) values
  ('adicionar', 'sobra1@example.com', $$select public.admin_adicionar_aluno('', 'sobra1@example.com')::text$$),
  ('importar', 'sobra2@example.com', $$select public.admin_importar_alunos('[{"email": "Sobra2@example.com"}]')::text$$),
  ('inserir direto', 'sobra3@example.com', $$insert into public.alunos (email) values ('sobra3@example.com') returning email$$),
  ('trocar para', 'sobra4@example.com', $$select public.admin_trocar_email('e0000000-0000-4000-8000-000000000005', 'sobra4@example.com')::text$$);
grant select on formas to authenticated;
select pg_temp.entrar('sobra de ' || como, email) from formas order by ordem;
select tap_fixture.como('admin', f.sql) from formas f order by f.ordem;

-- (the student moved there is active: the token must not act as her)
select is(pg_temp.com('sobra de ' || f.como, 'select count(*)::text from public.setores'), '0',
          f.como || ': the left sign-in''s token reads nothing')
from formas f order by f.ordem;
select is(pg_temp.sessoes(t.sub), '0 sessões, 0 tokens', f.como || ': its sessions end')
from formas f join tokens t on t.nome = 'sobra de ' || f.como
order by f.ordem;

select * from finish();
rollback;
