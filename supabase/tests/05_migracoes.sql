-- Running the migrations again on the same database is refused as a whole and
-- leaves everything as it was; the runner's second apply was harmless.
begin;
set search_path = tap, public;
select plan((select count(*)::int from tap_fixture.migracoes) * 2 + 2);

create function pg_temp.retrato() returns text language sql as $$
  select md5(string_agg(x, ',' order by x)) from (
    select format('%s.%s:%s', n.nspname, c.relname, c.relkind) as x
    from pg_class c join pg_namespace n on n.oid = c.relnamespace
    where n.nspname in ('public', 'interno', 'storage', 'auth')
    union all
    select format('%s.%s', n.nspname, p.oid::regprocedure) from pg_proc p
    join pg_namespace n on n.oid = p.pronamespace where n.nspname in ('public', 'interno', 'storage')
    union all
    select format('policy %s.%s', tablename, policyname) from pg_policies
    union all
    select format('bucket %s %s %s', id, public, file_size_limit) from storage.buckets
    union all
    select format('dados %s', (select count(*) from public.alunos) + (select count(*) from public.materiais))
  ) t
$$;

create temp table retrato_antes as select pg_temp.retrato() as r;

select throws_ok(texto, null, null, 'a second run of ' || nome || ' is refused')
from tap_fixture.migracoes order by nome;

select is(pg_temp.retrato(), (select r from retrato_antes), 'and leaves nothing of itself: ' || nome)
from tap_fixture.migracoes order by nome;

select is(
  (select count(*)::int from supabase_migrations.schema_migrations
   where version in (select replace(nome, '.sql', '') from tap_fixture.migracoes)),
  (select count(*)::int from tap_fixture.migracoes),
  'every migration is recorded once');

select is(
  array[(select count(*)::int from public.alunos where email <> 'ex.admin@example.com'),
        (select count(*)::int from public.guias), (select count(*)::int from public.materiais)],
  array[7, 12, 30], 'the second apply did not load the seed twice');

select * from finish();
rollback;
