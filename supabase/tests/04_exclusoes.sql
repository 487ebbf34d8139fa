-- Deleting a module takes its materials and guides with it, and what hangs on
-- them; removing a home block leaves its modules as they are.
begin;
set search_path = tap, public;
select plan(9);

create temp table antes as
  select (select count(*) from public.setores) as setores,
         (select count(*) from public.guias where setor_id <> 'a0000000-0000-4000-8000-000000000003') as outros_guias,
         (select count(*) from public.materiais where setor_id <> 'a0000000-0000-4000-8000-000000000003') as outros_materiais;

select is(
  tap_fixture.acesso('admin', $$delete from public.setores where id = 'a0000000-0000-4000-8000-000000000003'$$),
  'sim', 'an administrator deletes the module "Carga e bateria"');
select tap_fixture.como('admin', $$delete from public.setores where id = 'a0000000-0000-4000-8000-000000000003' returning 'apagado'$$);

create temp table depois (o_que text, n bigint);
insert into depois values
  ('guias', (select count(*) from public.guias where setor_id = 'a0000000-0000-4000-8000-000000000003')),
  ('materiais', (select count(*) from public.materiais where setor_id = 'a0000000-0000-4000-8000-000000000003')),
  ('passos', (select count(*) from public.guia_passos where guia_id in (
      'b0000000-0000-4000-8000-000000000001', 'b0000000-0000-4000-8000-000000000002', 'b0000000-0000-4000-8000-000000000003'))),
  ('progresso', (select count(*) from public.progresso where passo_id::text like 'c0000000-0000-4000-8000-00000000010_')),
  ('historico', (select count(*) from public.historico where guia_id = 'b0000000-0000-4000-8000-000000000001'));
select is(n, 0::bigint, 'the module''s ' || o_que || ' are gone') from depois;

select is(
  array[(select count(*) from public.guias), (select count(*) from public.materiais), (select count(*) from public.setores)],
  (select array[outros_guias, outros_materiais, setores - 1] from antes),
  'other modules keep their guides and materials');

-- a guide that pointed to a deleted guide loses the pointer, not itself
delete from public.setores where id = 'a0000000-0000-4000-8000-000000000002';
select is(
  (select proximo_guia_id from public.guias where id = 'b0000000-0000-4000-8000-000000000004'), null,
  'a next-guide pointer into a deleted module is cleared');

-- home blocks are no foreign key of the modules
select tap_fixture.como('admin', $$delete from public.grupos_inicio where id = 'biblioteca' returning id$$);
select is(
  (select array_agg(grupo order by ordem) from public.setores where id in
     ('a0000000-0000-4000-8000-000000000007', 'a0000000-0000-4000-8000-000000000008')),
  '{biblioteca,biblioteca}', 'removing a home block leaves its modules'' grupo unchanged');

select * from finish();
rollback;
