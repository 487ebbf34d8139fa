-- The statement timeouts of the hosted platform's API roles, set here so that
-- every copy of the database has them: one request of a signed-out caller
-- runs at most 3 s and one of a signed-in caller at most 8 s, however
-- expensive the query it asks for. (A hosted project may have them already;
-- setting them again changes nothing there.)

-- Applied once: a second run stops here instead of passing unnoticed.
do $$
begin
  if to_regclass('supabase_migrations.schema_migrations') is not null and exists (
    select 1 from supabase_migrations.schema_migrations where left(version, 14) = '20261219091500'
  ) then
    raise exception 'migração 20261219091500_limites_de_tempo já aplicada';
  end if;
end
$$;

alter role anon set statement_timeout = '3s';
alter role authenticated set statement_timeout = '8s';
