-- A module's deletion as one step: the names of its stored files are read and
-- its rows deleted while its row is locked. A material being added to it at
-- the same moment either lands first (and its file is among the names) or
-- waits and is refused (and its upload removes its own file).

-- Applied once: a second run stops here instead of passing unnoticed.
do $$
begin
  if to_regprocedure('public.admin_excluir_setor(uuid)') is not null then
    raise exception 'migração 20261220120000_exclusao_de_setor já aplicada';
  end if;
end
$$;

-- Answers the object names in the bucket materiais that the deleted module's
-- materials stored; the caller removes them. A module that is already gone
-- answers none.
create function public.admin_excluir_setor(p_setor_id uuid)
returns text[]
language plpgsql security definer
set search_path = ''
as $$
declare
  v_paths text[];
begin
  perform interno.exigir_admin();
  -- A new material's foreign key check takes KEY SHARE on this row, so it
  -- waits here until the deletion is over, and then finds no module.
  perform 1 from public.setores where id = p_setor_id for update;
  if not found then
    return '{}';
  end if;
  -- A statement of its own: it sees every material committed while the lock was awaited.
  select coalesce(array_agg(m.arquivo_path order by m.ordem, m.criado_em), '{}')
    into v_paths
    from public.materiais m
   where m.setor_id = p_setor_id and m.arquivo_path is not null;
  delete from public.setores where id = p_setor_id;
  return v_paths;
end
$$;

revoke all on function public.admin_excluir_setor(uuid) from public, anon;
grant execute on function public.admin_excluir_setor(uuid) to authenticated, service_role;
