-- No JIT compilation for the hosted platform's API roles. PostgreSQL compiles
-- an expensive query's expressions before running it, and that compilation is
-- not interrupted by statement_timeout: a request with many embedded resources
-- held one process for tens of seconds and more than a GiB, far past the
-- role's time limit. The requests of the app are small; they lose nothing.

-- Applied once: a second run stops here instead of passing unnoticed.
do $$
begin
  if to_regclass('supabase_migrations.schema_migrations') is not null and exists (
    select 1 from supabase_migrations.schema_migrations where left(version, 14) = '20261220100000'
  ) then
    raise exception 'migração 20261220100000_sem_compilacao_jit já aplicada';
  end if;
end
$$;

alter role anon set jit = off;
alter role authenticated set jit = off;
