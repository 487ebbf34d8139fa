-- The students' administration procedures, and the refusal of every caller
-- who is not an administrator.
begin;
set search_path = tap, public;
select plan(69);

-- Refusals: every admin_ procedure, every caller who is no administrator ----

create temp table chamadas (chamada text);
insert into chamadas values
  ('select public.admin_listar_alunos('''', ''todos'', 200, 0)::text'),
  ('select public.admin_definir_status(''e0000000-0000-4000-8000-000000000004'', false, ''outro'')::text'),
  ('select public.admin_adicionar_aluno(''X'', ''x@example.com'')::text'),
  ('select public.admin_trocar_email(''e0000000-0000-4000-8000-000000000004'', ''y@example.com'')::text'),
  ('select public.admin_importar_alunos(''[{"nome": "Z", "email": "z@example.com"}]'')::text');
create temp table recusados (quem text);
insert into recusados values ('ativo'), ('inativo'), ('admin_inativo'), ('estranho'), ('sem_papel');

select throws_ok(
  format('select tap_fixture.como(%L, %L)', r.quem, c.chamada),
  '42501', 'Apenas administradores podem fazer isso.',
  r.quem || ' is refused: ' || substring(c.chamada from 'admin_[a-z_]+'))
from chamadas c cross join recusados r;

select throws_ok(
  format('select tap_fixture.como(''anon'', %L)', c.chamada), '42501', null,
  'signed out is refused: ' || substring(c.chamada from 'admin_[a-z_]+'))
from chamadas c;

-- admin_listar_alunos -----------------------------------------------------------

create function pg_temp.listar(p_busca text, p_status text, p_limite int, p_pagina int) returns jsonb
language sql as $$
  select tap_fixture.como('admin', format('select public.admin_listar_alunos(%L, %L, %s, %s)::text',
                                          p_busca, p_status, p_limite, p_pagina))::jsonb
$$;

create temp table listagens (busca text, status text, emails text[], ativos int, inativos int, o_que text);
insert into listagens values
  ('', 'inativo', '{ex.admin@example.com,paulo.mendes@example.com,inativo@example.com}', 5, 3, 'status filter, newest first'),
  ('joao', 'todos', '{joao.pereira@example.com}', 1, 0, 'name search ignores accents'),
  ('  FERNANDA.REIS ', 'todos', '{fernanda.reis@example.com}', 1, 0, 'e-mail search, trimmed, any case'),
  ('example.com', 'ativo', '{assistencia.central@example.com,fernanda.reis@example.com,joao.pereira@example.com,aluno@example.com,admin@example.com}', 5, 3, 'totals count the search, not the filter'),
  ('ninguém', 'todos', '{}', 0, 0, 'nothing found'),
  ('%', 'todos', '{}', 0, 0, 'a percent sign is no wildcard'),
  ('_', 'todos', '{}', 0, 0, 'an underscore is no wildcard');

select is(
  (select coalesce(array_agg(a ->> 'email' order by n), '{}')
   from jsonb_array_elements(l.r -> 'alunos') with ordinality as x(a, n)),
  emails, 'admin_listar_alunos: ' || o_que)
from listagens, lateral (select pg_temp.listar(busca, status, 200, 0) as r) l;

select is(
  array[(l.r ->> 'total_ativos')::int, (l.r ->> 'total_inativos')::int], array[ativos, inativos],
  'admin_listar_alunos totals: ' || o_que)
from listagens, lateral (select pg_temp.listar(busca, status, 200, 0) as r) l;

select is(
  (select array_agg(a ->> 'email') from jsonb_array_elements(pg_temp.listar('', 'todos', 2, 1) -> 'alunos') a),
  '{paulo.mendes@example.com,fernanda.reis@example.com}', 'limit and page (newest first)');

select is(
  (select jsonb_object_keys_sorted from (select array_agg(k order by k) as jsonb_object_keys_sorted
    from jsonb_object_keys(pg_temp.listar('aluno@', 'todos', 200, 0) -> 'alunos' -> 0) k) x),
  '{admin,criado_em,email,id,motivo,nome,origem,status}', 'a student record carries the fields the tab shows');

-- admin_definir_status ----------------------------------------------------------

select tap_fixture.como('admin', $$select public.admin_definir_status('e0000000-0000-4000-8000-000000000004', false, ' Chargeback ')::text$$);
select is(
  (select row(status, motivo)::text from public.alunos where id = 'e0000000-0000-4000-8000-000000000004'),
  '(inativo,chargeback)', 'a cut keeps its reason, trimmed and in lower case');
select is(
  tap_fixture.como('joao.pereira@example.com', 'select public.meu_acesso() ->> ''motivo'''), 'inativo',
  'the cut student''s access record says inativo');

select tap_fixture.como('admin', $$select public.admin_definir_status('e0000000-0000-4000-8000-000000000004', true, null)::text$$);
select is(
  (select row(status, motivo)::text from public.alunos where id = 'e0000000-0000-4000-8000-000000000004'),
  '(ativo,)', 'linking again gives access back and clears the reason');

select throws_ok(
  $$select tap_fixture.como('admin', 'select public.admin_definir_status(''e0000000-0000-4000-8000-0000000000ff'', true, null)::text')$$,
  'PT404', 'Aluno não encontrado.', 'an unknown student is reported');

select throws_ok(
  $$select tap_fixture.como('admin', 'select public.admin_definir_status(''e0000000-0000-4000-8000-000000000001'', false, ''outro'')::text')$$,
  '42501', 'Você não pode desvincular o seu próprio acesso.', 'an administrator cannot cut their own access');
select is(
  tap_fixture.como('admin', 'select public.meu_acesso() ->> ''ativo'''), 'true',
  'the refused cut leaves the administrator signed in');

-- admin_adicionar_aluno ---------------------------------------------------------

select tap_fixture.como('admin', $$select public.admin_adicionar_aluno('  Beatriz Lima ', '  Beatriz.Lima@Example.COM ')::text$$);
select is(
  (select row(nome, status, origem)::text from public.alunos where email = 'beatriz.lima@example.com'),
  '("Beatriz Lima",ativo,manual)', 'a new student is stored trimmed, in lower case, active, manual');

select throws_ok(
  $$select tap_fixture.como('admin', 'select public.admin_adicionar_aluno('''', ''BEATRIZ.LIMA@example.com'')::text')$$,
  '23505', 'O e-mail beatriz.lima@example.com já está cadastrado e com acesso ativo.',
  'adding an address that already has access is refused');

select tap_fixture.como('admin', $$select public.admin_adicionar_aluno('', 'inativo@example.com')::text$$);
select is(
  (select row(nome, status, motivo)::text from public.alunos where email = 'inativo@example.com'),
  '("Marina Lopes",ativo,)', 'adding an inactive student gives access back and keeps the name');

select throws_ok(
  $$select tap_fixture.como('admin', 'select public.admin_adicionar_aluno(''X'', ''sem-arroba'')::text')$$,
  '22023', 'E-mail inválido: confira o endereço digitado.', 'an address without @ is refused');

-- admin_trocar_email ------------------------------------------------------------

select throws_ok(
  $$select tap_fixture.como('admin', 'select public.admin_trocar_email(''e0000000-0000-4000-8000-000000000002'', '' Joao.Pereira@example.com'')::text')$$,
  '23505', 'Já existe um aluno com o e-mail joao.pereira@example.com.',
  'changing to an address another student has is refused');

select tap_fixture.como('admin', $$select public.admin_trocar_email('e0000000-0000-4000-8000-000000000002', 'Carlos.Novo@example.com ')::text$$);
select is(
  tap_fixture.como('ativo', 'select public.meu_acesso() ->> ''ativo'''), 'false',
  'the old address loses access at once');
select is(
  tap_fixture.como('carlos.novo@example.com', 'select public.meu_acesso() ->> ''ativo'''), 'true',
  'the new address has it');
select is(
  tap_fixture.como('carlos.novo@example.com', 'select count(*)::text from public.progresso'), '9',
  'progress stays with the student');
select is(
  tap_fixture.como('carlos.novo@example.com', 'select count(*)::text from public.historico'), '3',
  'history stays with the student');

select lives_ok(
  $$select tap_fixture.como('admin', 'select public.admin_trocar_email(''e0000000-0000-4000-8000-000000000002'', ''carlos.novo@example.com'')::text')$$,
  'changing to the address the student already has is harmless');

-- admin_importar_alunos ---------------------------------------------------------

select is(
  tap_fixture.como('admin', $$select public.admin_importar_alunos('[
      {"nome": "Diego Alves", "email": "diego.alves@example.com"},
      {"nome": "Diego Alves", "email": " DIEGO.ALVES@example.com"},
      {"nome": "", "email": "sem.nome@example.com"},
      {"nome": "Paulo Mendes", "email": "paulo.mendes@example.com"},
      {"nome": "João", "email": "joao.pereira@example.com"},
      {"nome": "Sem arroba", "email": "sem-arroba.example.com"},
      {"nome": "Vazio", "email": ""},
      {"nome": "Faltando"},
      "texto solto",
      {"nome": "Dois arrobas", "email": "a@b@example.com"}
    ]')::text$$)::jsonb,
  '{"novos": 2, "reativados": 1, "invalidos": 5}',
  'an import counts new, returning and invalid lines');

select is(
  (select array_agg(row(email, nome, status, origem)::text order by email) from public.alunos
   where email in ('diego.alves@example.com', 'sem.nome@example.com', 'paulo.mendes@example.com')),
  '{"(diego.alves@example.com,\"Diego Alves\",ativo,importacao)","(paulo.mendes@example.com,\"Paulo Mendes\",ativo,importacao)","(sem.nome@example.com,,ativo,importacao)"}',
  'imported students are active, returning ones keep their origin');

select throws_ok(
  $$select tap_fixture.como('admin', 'select public.admin_importar_alunos(''{"email": "a@example.com"}'')::text')$$,
  '22023', 'A lista de alunos deve ser uma lista de itens com nome e email.', 'an import that is no list is refused');

-- Addresses -------------------------------------------------------------------

select tap_fixture.como('admin', $$insert into public.alunos (email) values ('  Direto@Example.com ') returning email$$);
select is((select count(*)::int from public.alunos where email = 'direto@example.com'), 1,
  'a direct write is stored trimmed and in lower case');
select throws_ok(
  $$insert into public.alunos (email) values ('DIRETO@example.com')$$, '23505', null,
  'one student per address, whatever the case');

-- Procedures that act beyond the caller are security definer with a pinned
-- search_path; none is reachable without signing in.
select is(
  (select array_agg(p.oid::regprocedure::text order by 1) from pg_proc p
   join pg_namespace n on n.oid = p.pronamespace
   where n.nspname in ('public', 'interno') and p.prosecdef
     and not exists (select 1 from unnest(p.proconfig) c where c like 'search_path=%')),
  null, 'every security definer function pins its search_path');

select is(
  (select array_agg(p.proname::text order by 1) from pg_proc p
   join pg_namespace n on n.oid = p.pronamespace
   where n.nspname = 'public' and has_function_privilege('anon', p.oid, 'execute')),
  null, 'no procedure of public is open to signed-out callers');

select * from finish();
rollback;
