-- A school that has run for a while has many sign-ins. Importing, adding or
-- moving students finds the sign-ins under an address through an index, so
-- that each row costs the same whatever their number, and still removes the
-- sign-ins left under the addresses it gives out.
begin;
set search_path = tap, public;
select plan(6);

-- 20,000 sign-ins of former students, and some left under addresses the
-- import below brings back.
insert into auth.users (email)
select format('antigo%s@example.com', g) from generate_series(1, 20000) g;
select count(tap_fixture.login(format('volta%s@example.com', g))) from generate_series(1, 5) g;
insert into auth.sessions (user_id)
select u.id from auth.users u where u.email like 'volta%@example.com';
analyze auth.users;

create function pg_temp.varreduras() returns bigint language sql as $$
  select coalesce(sum(seq_scan), 0) from pg_stat_xact_user_tables where schemaname = 'auth' and relname = 'users'
$$;
create temp table antes as select pg_temp.varreduras() as n;

select is(
  tap_fixture.como('admin', $$select public.admin_importar_alunos((
    select jsonb_agg(jsonb_build_object('nome', 'Importado ' || g,
                                        'email', case when g <= 5 then format('Volta%s@example.com', g)
                                                      else format('importado%s@example.com', g) end))
    from generate_series(1, 300) g))::text$$)::jsonb,
  '{"novos": 300, "reativados": 0, "invalidos": 0}', 'the import stores every new student');
select is(
  tap_fixture.como('admin', $$select public.admin_adicionar_aluno('Outra', 'outra.nova@example.com')::text$$)::jsonb ->> 'email',
  'outra.nova@example.com', 'a student added by hand');
select is(
  tap_fixture.como('admin', $$select public.admin_trocar_email('e0000000-0000-4000-8000-000000000002', 'carlos.outro@example.com')::text$$),
  '', 'a change of address');

select is(pg_temp.varreduras() - (select n from antes), 0::bigint,
          'none of them reads through all the sign-ins');
select is((select count(*)::int from auth.users u where u.email like 'volta%@example.com'), 0,
          'the sign-ins left under the imported addresses are gone');
select is((select count(*)::int from auth.users u where u.email like 'antigo%@example.com'), 20000,
          'and no other');

select * from finish();
rollback;
