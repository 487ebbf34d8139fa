-- The study procedures: the access record, sections, guide search, done marks
-- and visits, as the app calls them.
begin;
set search_path = tap, public;
select plan(37);

-- meu_acesso ---------------------------------------------------------------

create temp table acessos (quem text, esperado jsonb);
insert into acessos values
  ('ativo', '{"ativo": true, "admin": false, "nome": "Carlos Henrique Souza", "email": "aluno@example.com", "motivo": null}'),
  ('inativo', '{"ativo": false, "admin": false, "nome": "Marina Lopes", "email": "inativo@example.com", "motivo": "inativo"}'),
  ('admin', '{"ativo": true, "admin": true, "nome": "Renata Coordenação", "email": "admin@example.com", "motivo": null}'),
  ('admin_inativo', '{"ativo": false, "admin": true, "nome": "Antigo Administrador", "email": "ex.admin@example.com", "motivo": "inativo"}'),
  ('estranho', '{"ativo": false, "admin": false, "nome": null, "email": "ninguem@example.com", "motivo": "inativo"}'),
  -- the sign-in's address is compared trimmed and in lower case
  ('  Aluno@Example.COM ', '{"ativo": true, "admin": false, "nome": "Carlos Henrique Souza", "email": "aluno@example.com", "motivo": null}');

select is(tap_fixture.como(quem, 'select public.meu_acesso()')::jsonb, esperado, 'meu_acesso de ' || quem)
from acessos;

select is(
  (select motivo from public.alunos where email = 'inativo@example.com'), 'reembolso',
  'the administrator''s own reason stays in the record');

select throws_ok(
  $$select tap_fixture.como('anon', 'select public.meu_acesso()')$$, '42501', null,
  'meu_acesso refuses a signed-out caller');

-- secoes_por_setor ------------------------------------------------------------

-- a hidden material's section stays out; sections are trimmed and unique
insert into public.materiais (setor_id, titulo, tipo, secao, link_url, publicado, ordem) values
  ('a0000000-0000-4000-8000-000000000007', 'Oculto', 'link', 'Apple', 'https://example.com/a', false, 5),
  ('a0000000-0000-4000-8000-000000000007', 'Com brancos', 'link', '  Samsung ', 'https://example.com/b', true, 6),
  ('a0000000-0000-4000-8000-000000000007', 'Só brancos', 'link', '   ', 'https://example.com/c', true, 7);

select is(
  tap_fixture.como('ativo', $$select secoes::text from public.secoes_por_setor() where setor_id = 'a0000000-0000-4000-8000-000000000007'$$),
  '{Samsung,Motorola,Xiaomi,LG}', 'sections in order of first appearance, trimmed, without hidden ones');

select is(
  tap_fixture.como('ativo', $$select count(*)::text from public.secoes_por_setor() where setor_id = 'a0000000-0000-4000-8000-000000000005'$$),
  '0', 'a module without sections has no entry');

select is(
  tap_fixture.como('inativo', 'select count(*)::text from public.secoes_por_setor()'), '0',
  'an inactive student gets no sections');

-- buscar_guias ------------------------------------------------------------------

create temp table buscas (termo text, esperado text[], o_que text);
insert into buscas values
  ('nao carrega', '{"Aparelho não carrega"}', 'accents ignored'),
  ('NÃO CARREGA', '{"Aparelho não carrega"}', 'case ignored'),
  ('  não   carrega  ', '{"Aparelho não carrega"}', 'blanks around and between words ignored'),
  ('touch', '{"Touch não funciona","Sem imagem com aparelho ligado"}', 'module name matches; title matches first'),
  ('carga', '{"Aparelho não carrega","Carrega devagar ou para de carregar","Bateria descarrega rápido"}', 'defect matches before a module-name-only match'),
  ('chip reconhece', '{"Não reconhece o chip"}', 'every word must match'),
  ('bateria nao', '{"Aparelho não carrega"}', 'the longest word in the module name only'),
  ('computador', '{}', 'hidden guides are not found'),
  ('xyzw', '{}', 'nothing found'),
  ('100%', '{"Carrega devagar ou para de carregar"}', '% is plain text'),
  ('_', '{}', '_ is no wildcard'),
  ('', '{}', 'empty term');

select is(
  tap_fixture.como('ativo', format(
    'select coalesce(array_agg(titulo)::text, ''{}'') from public.buscar_guias(%L)', termo))::text[],
  esperado, 'buscar_guias(' || quote_literal(termo) || '): ' || o_que)
from buscas;

select is(
  tap_fixture.como('ativo', $$select row_to_json(b)::jsonb - 'id' from public.buscar_guias('boot') b$$)::jsonb,
  '{"setor_id": "a0000000-0000-4000-8000-000000000002", "setor_nome": "Inicialização e boot", "titulo": "Reinicia sozinho (boot loop)", "defeito": "Liga, mostra o logo e reinicia sem parar"}',
  'a hit carries setor_id, setor_nome, titulo and defeito');

select is(
  tap_fixture.como('inativo', $$select count(*)::text from public.buscar_guias('carrega')$$), '0',
  'an inactive student finds nothing');

-- marcar_passo ------------------------------------------------------------------

create temp view marcas as
  select count(*)::int as n from public.progresso
  where aluno_id = 'e0000000-0000-4000-8000-000000000002'
    and passo_id = 'c0000000-0000-4000-8000-000000000103';

select tap_fixture.como('ativo', $$select public.marcar_passo('c0000000-0000-4000-8000-000000000103', true)$$);
select tap_fixture.como('ativo', $$select public.marcar_passo('c0000000-0000-4000-8000-000000000103', true)$$);
select is((select n from marcas), 1, 'a done mark set twice stays one row');

select is(
  tap_fixture.como('ativo', $$select count(*)::text from public.progresso where passo_id = 'c0000000-0000-4000-8000-000000000103'$$),
  '1', 'the student reads the mark back');

select tap_fixture.como('ativo', $$select public.marcar_passo('c0000000-0000-4000-8000-000000000103', false)$$);
select is((select n from marcas), 0, 'one clear removes it');

select lives_ok(
  $$select tap_fixture.como('ativo', 'select public.marcar_passo(''c0000000-0000-4000-8000-000000000103'', false)')$$,
  'clearing a mark that is not there is harmless');

select throws_ok(
  $$select tap_fixture.como('inativo', 'select public.marcar_passo(''c0000000-0000-4000-8000-000000000103'', true)')$$,
  '42501', 'Seu acesso não está ativo.', 'an inactive student cannot mark');

select throws_ok(
  $$select tap_fixture.como('ativo', 'select public.marcar_passo(''c0000000-0000-4000-8000-000000000b01'', true)')$$,
  'PT404', 'Passo não encontrado.', 'a step of a hidden guide cannot be marked by a student');

select throws_ok(
  $$select tap_fixture.como('ativo', 'select public.marcar_passo(''c0000000-0000-4000-8000-000000000103'', null)')$$,
  '22004', 'Informe se o passo foi feito ou não.', 'the done flag is required');

-- registrar_visita --------------------------------------------------------------

select tap_fixture.como('ativo', $$select public.registrar_visita('b0000000-0000-4000-8000-000000000003')$$);
select is(
  tap_fixture.como('ativo', $$select guia_id::text from public.historico order by visto_em desc limit 1$$),
  'b0000000-0000-4000-8000-000000000003', 'a visit is recorded now, newest first');

select tap_fixture.como('ativo', $$select public.registrar_visita('b0000000-0000-4000-8000-000000000007')$$);
select is(
  (select count(*)::int from public.historico
   where aluno_id = 'e0000000-0000-4000-8000-000000000002' and guia_id = 'b0000000-0000-4000-8000-000000000007'),
  1, 'visiting a guide again keeps one row for it');
select is(
  (select visto_em from public.historico
   where aluno_id = 'e0000000-0000-4000-8000-000000000002' and guia_id = 'b0000000-0000-4000-8000-000000000007'),
  now(), 'and moves it to now');

select throws_ok(
  $$select tap_fixture.como('ativo', 'select public.registrar_visita(''b0000000-0000-4000-8000-00000000000b'')')$$,
  'PT404', 'Guia não encontrado.', 'a hidden guide''s visit is refused for a student');

select lives_ok(
  $$select tap_fixture.como('admin', 'select public.registrar_visita(''b0000000-0000-4000-8000-00000000000b'')')$$,
  'an administrator may open a hidden guide');

select * from finish();
rollback;
