-- What bounds one request of each API role, held by the role itself so that
-- every copy of the database has it: a time limit, and no JIT compilation
-- (which runs before the time limit can stop anything) for the callers who
-- are not the service.
begin;
set search_path = tap, public;
select plan(6);

create function pg_temp.do_papel(p_papel text, p_nome text) returns text language sql as $$
  select substr(s, length(p_nome) + 2)
  from pg_db_role_setting d join pg_roles r on r.oid = d.setrole
  cross join unnest(d.setconfig) s
  where r.rolname = p_papel and d.setdatabase = 0 and s like p_nome || '=%'
$$;

select is(pg_temp.do_papel(papel, nome), valor, format('%s has %s = %s', papel, nome, coalesce(valor, 'unset')))
from (values
  ('anon', 'statement_timeout', '3s'),
  ('authenticated', 'statement_timeout', '8s'),
  ('anon', 'jit', 'off'),
  ('authenticated', 'jit', 'off'),
  ('service_role', 'statement_timeout', null),
  ('service_role', 'jit', null)
) as t(papel, nome, valor);

select * from finish();
rollback;
