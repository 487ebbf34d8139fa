-- The module deletion procedure: only administrators may run it; it deletes
-- the module with its materials and answers the names of their stored files.
begin;
set search_path = tap, public;
select plan(11);

create temp table recusados (quem text);
insert into recusados values ('ativo'), ('inativo'), ('admin_inativo'), ('estranho'), ('sem_papel');

select throws_ok(
  format('select tap_fixture.como(%L, %L)', r.quem,
         'select public.admin_excluir_setor(''a0000000-0000-4000-8000-000000000003'')::text'),
  '42501', 'Apenas administradores podem fazer isso.', r.quem || ' is refused')
from recusados r;

select throws_ok(
  $$select tap_fixture.como('anon', 'select public.admin_excluir_setor(''a0000000-0000-4000-8000-000000000003'')::text')$$,
  '42501', null, 'signed out is refused');

select is((select count(*)::int from public.setores where id = 'a0000000-0000-4000-8000-000000000003'), 1,
          'the refusals left the module in place');

create temp table esperado as
  select array_agg(arquivo_path order by ordem, criado_em) as paths
    from public.materiais
   where setor_id = 'a0000000-0000-4000-8000-000000000003' and arquivo_path is not null;

select isnt((select cardinality(paths) from esperado), null, 'the module has stored files to answer');

select is(
  tap_fixture.como('admin', $$select public.admin_excluir_setor('a0000000-0000-4000-8000-000000000003')::text$$)::text[],
  (select paths from esperado),
  'an administrator deletes the module and gets the names of its stored files');

select is(
  array[(select count(*)::int from public.setores where id = 'a0000000-0000-4000-8000-000000000003'),
        (select count(*)::int from public.materiais where setor_id = 'a0000000-0000-4000-8000-000000000003')],
  array[0, 0], 'the module and its materials are gone');

select is(
  tap_fixture.como('admin', $$select public.admin_excluir_setor('a0000000-0000-4000-8000-000000000003')::text$$),
  '{}', 'a module already gone answers no names');

select * from finish();
rollback;
