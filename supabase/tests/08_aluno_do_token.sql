-- Whom a token acts for, as every rule's helper sees it: the person whose
-- sign-in it was issued to, while its session lasts; nobody for another
-- person's sign-in or session, a session that ended or ran out, a sign-in
-- from before a change of address, or a deleted student. A sign-in made after
-- its student, or moved to another address by the auth service, acts for
-- whoever has its address now.
begin;
set search_path = tap, public;
select plan(41);

create temp table tokens (nome text primary key, sub uuid, sessao uuid, email text);
grant select on tokens to authenticated;

-- Signs in with a code: a new session of the sign-in under the address.
create function pg_temp.entrar(p_nome text, p_email text) returns void
language sql as $$
  insert into tokens select p_nome, l, tap_fixture.sessao_nova(l), p_email from tap_fixture.login(p_email) l
$$;

create function pg_temp.token(p_nome text, p_sub uuid, p_sessao uuid) returns void
language sql as $$
  insert into tokens values (p_nome, p_sub, p_sessao, (select t.email from tokens t where t.sub = p_sub limit 1))
$$;

create function pg_temp.sessao(p_nome text) returns uuid language sql as $$
  select t.sessao from tokens t where t.nome = p_nome
$$;
create function pg_temp.login(p_nome text) returns uuid language sql as $$
  select t.sub from tokens t where t.nome = p_nome
$$;

-- Everyone signs in once.
select pg_temp.entrar('carlos', 'aluno@example.com');
select pg_temp.entrar('renata', 'admin@example.com');
select pg_temp.entrar('marina', 'inativo@example.com');
select pg_temp.entrar('joao', 'joao.pereira@example.com');
select pg_temp.entrar('fernanda', 'fernanda.reis@example.com');
select pg_temp.entrar('assistencia', 'assistencia.central@example.com');
select pg_temp.entrar('sem cadastro', 'ninguem@example.com');
select pg_temp.entrar('login avulso', 'avulso@example.com');

-- Borrowed halves: one person's sign-in with another's session.
select pg_temp.token('login de Carlos, sessão de João', pg_temp.login('carlos'), pg_temp.sessao('joao'));
select pg_temp.token('login de João, sessão de Carlos', pg_temp.login('joao'), pg_temp.sessao('carlos'));
select pg_temp.token('login de Carlos, sessão inventada', pg_temp.login('carlos'), gen_random_uuid());

-- Carlos signs out on a second computer; another session runs out.
select pg_temp.entrar('carlos, sessão encerrada', 'aluno@example.com');
delete from auth.sessions where id = pg_temp.sessao('carlos, sessão encerrada');
select pg_temp.entrar('carlos, sessão vencida', 'aluno@example.com');
update auth.sessions set not_after = now() - interval '1 minute' where id = pg_temp.sessao('carlos, sessão vencida');

-- João moves to a new address and signs in there; Fernanda is deleted.
select tap_fixture.como('admin', $$select public.admin_trocar_email('e0000000-0000-4000-8000-000000000004', 'joao.novo@example.com')::text$$);
select pg_temp.entrar('joao no novo endereço', 'joao.novo@example.com');
select tap_fixture.como('admin', $$delete from public.alunos where id = 'e0000000-0000-4000-8000-000000000005' returning 'apagado'$$);

-- A student added now gets her sign-in afterwards, when she first asks for a code.
select tap_fixture.como('admin', $$select public.admin_adicionar_aluno('Nova Aluna', 'nova@example.com')::text$$);
select pg_temp.entrar('nova aluna', 'nova@example.com');

-- The auth service moves sign-ins by itself: the assistance's to an address
-- that is nobody's, the loose one to a student's that has no sign-in yet.
select tap_fixture.como('admin', $$select public.admin_adicionar_aluno('Aluno Sem Login', 'sem.login@example.com')::text$$);
update auth.users set email = 'mudou@example.com' where id = pg_temp.login('assistencia');
update auth.users set email = 'sem.login@example.com' where id = pg_temp.login('login avulso');

-- What the bearer is, by each helper: the student row, access, administration,
-- and the reason meu_acesso gives when access is missing.
create temp table casos (ordem serial, token text, esperado text);
insert into casos (token, esperado) values
  ('carlos', 'Carlos Henrique Souza · ativo'),
  ('renata', 'Renata Coordenação · ativo · admin'),
  ('marina', 'Marina Lopes · sem acesso · inativo'),
  ('sem cadastro', 'ninguém · sem acesso · inativo'),
  ('login de Carlos, sessão de João', 'ninguém · sem acesso · sessao_encerrada'),
  ('login de João, sessão de Carlos', 'ninguém · sem acesso · sessao_encerrada'),
  ('login de Carlos, sessão inventada', 'ninguém · sem acesso · sessao_encerrada'),
  ('carlos, sessão encerrada', 'ninguém · sem acesso · sessao_encerrada'),
  ('carlos, sessão vencida', 'ninguém · sem acesso · sessao_encerrada'),
  ('joao', 'ninguém · sem acesso · sessao_encerrada'),
  ('joao no novo endereço', 'João Pereira · ativo'),
  ('fernanda', 'ninguém · sem acesso · sessao_encerrada'),
  ('nova aluna', 'Nova Aluna · ativo'),
  ('assistencia', 'ninguém · sem acesso · inativo'),
  ('login avulso', 'Aluno Sem Login · ativo');

-- Each with the claims as this project's REST layer sets them, and as the
-- whole JSON alone.
select is(
  tap_fixture.com_token(t.sub, t.sessao, t.email, $$
    select concat_ws(' · ',
      coalesce((select a.nome from public.alunos a where a.id = interno.meu_aluno_id()), 'ninguém'),
      case when interno.aluno_ativo() then 'ativo' else 'sem acesso' end,
      case when interno.e_admin() then 'admin' end,
      public.meu_acesso() ->> 'motivo')$$, f.avulsas),
  c.esperado, c.token || f.nome)
from casos c join tokens t on t.nome = c.token
cross join (values (true, ''), (false, ', só o JSON das claims')) f (avulsas, nome)
order by f.avulsas desc, c.ordem;

-- The procedures that need an active student find the same person.
select is(
  tap_fixture.com_token(t.sub, t.sessao, t.email,
    $$select public.registrar_visita('b0000000-0000-4000-8000-000000000001')::text$$),
  '', 'a student''s own token records her visit')
from tokens t where t.nome = 'nova aluna';
select throws_ok(
  format($$select tap_fixture.com_token(%L, %L, %L, 'select public.registrar_visita(''b0000000-0000-4000-8000-000000000001'')::text')$$,
         t.sub, t.sessao, t.email),
  '42501', null, 'a token of an ended session records nothing')
from tokens t where t.nome = 'carlos, sessão encerrada';

-- The service key administers, with the claims set either way; a token of
-- another role does not, whichever way its role arrives. Each call is undone.
create function pg_temp.administra(p_papel text, p_avulsas boolean, p_sql text) returns text
language plpgsql as $$
declare
  v_resposta text;
begin
  perform tap_fixture.portar(p_papel, null, null, null, true, p_avulsas);
  begin
    execute p_sql into v_resposta;
    raise exception using errcode = 'OZ002', message = coalesce(v_resposta, '');  -- undone
  exception
    when sqlstate 'OZ002' then v_resposta := sqlerrm;
    when insufficient_privilege then v_resposta := 'recusado';
  end;
  perform tap_fixture.largar();
  return v_resposta;
end
$$;
select is(pg_temp.administra(p.papel, f.avulsas, q.sql), q.esperado[p.ordem],
          p.papel || ': ' || q.o_que || f.nome)
from (values (1, 'service_role'), (2, 'authenticated')) p (ordem, papel)
cross join (values
  ('e_admin', 'select interno.e_admin()::text', array['true', 'false']),
  ('adiciona aluno',
   $$select (public.admin_adicionar_aluno('Aluna da Chave', 'chave@example.com') ->> 'email')$$,
   array['chave@example.com', 'recusado'])) q (o_que, sql, esperado)
cross join (values (true, ''), (false, ', só o JSON das claims')) f (avulsas, nome)
order by p.ordem, q.o_que, f.avulsas desc;

-- Which sign-in is a student's is the rules' own business: an administrator
-- cannot tie anyone's sign-in to a student.
select is(tap_fixture.acesso('admin', format(
  $$update public.alunos set login_id = %L where email = 'admin@example.com'$$, pg_temp.login('sem cadastro'))), 'não',
  'an administrator cannot tie a sign-in to a student');

select * from finish();
rollback;
