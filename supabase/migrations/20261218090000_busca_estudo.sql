-- The guide search at the size of a whole school's catalogue: the guides'
-- folded texts are stored and indexed by trigrams instead of being folded row
-- by row on every search. The index serves only a function that reads past the
-- access rules (they would keep a pattern match from using it), so the
-- function applies those rules itself.

-- Applied once: a second run stops here instead of passing unnoticed.
do $$
begin
  if exists (
    select 1 from pg_catalog.pg_attribute
    where attrelid = 'public.guias'::regclass and attname = 'titulo_busca' and not attisdropped
  ) then
    raise exception 'migração 20261218090000_busca_estudo já aplicada';
  end if;
end
$$;

-- The hosted project keeps its extensions in this schema; locally it is made here.
create schema if not exists extensions;
create extension if not exists pg_trgm with schema extensions;

-- Folded once, when a row is written: the search's words are looked for in
-- title and defect together, its whole phrase in the title and in the defect
-- apart, and in the module's name.
alter table public.guias
  add column busca text not null generated always as (interno.sem_acentos(titulo || ' ' || defeito)) stored,
  add column titulo_busca text not null generated always as (interno.sem_acentos(titulo)) stored,
  add column defeito_busca text not null generated always as (interno.sem_acentos(defeito)) stored;
comment on column public.guias.busca is 'Título e defeito sem acentos e em minúsculas, para a busca de guias.';
comment on column public.guias.titulo_busca is 'Título sem acentos e em minúsculas, para ordenar a busca de guias.';
comment on column public.guias.defeito_busca is 'Defeito sem acentos e em minúsculas, para ordenar a busca de guias.';

alter table public.setores
  add column nome_busca text not null generated always as (interno.sem_acentos(nome)) stored;
comment on column public.setores.nome_busca is 'Nome sem acentos e em minúsculas, para a busca de guias.';

create index guias_busca_idx on public.guias using gin (busca extensions.gin_trgm_ops) where publicado;

-- Published guides whose title, defect and module name hold every word of
-- the term, accents and case ignored; those whose title holds the whole term
-- come first, then those whose defect does, then by module and guide order.
-- The index finds the guides that hold the longest word, or whose module's
-- name does; the other words are checked on those alone. Planned afresh on
-- every call, with the word in hand.
create or replace function public.buscar_guias(p_termo text)
returns table (id uuid, setor_id uuid, setor_nome text, titulo text, defeito text)
language plpgsql stable security definer
set search_path = ''
set plan_cache_mode = force_custom_plan
-- the catalogue is read from memory, so the index's scattered reads cost
-- little more than a scan's
set random_page_cost = 1.1
as $$
declare
  v_frase text := interno.sem_acentos(btrim(coalesce(p_termo, '')));
  v_palavras text[];
  v_chave text;
  v_padrao text;
  v_setores uuid[];
begin
  -- what the access rules let the caller read: published guides, for an
  -- active student or an administrator
  if not (interno.aluno_ativo() or interno.e_admin()) then
    return;
  end if;
  v_palavras := array(
    select w from regexp_split_to_table(v_frase, '\s+') as w where w <> '' limit 8);
  if cardinality(v_palavras) = 0 then
    return;
  end if;
  select w into v_chave from unnest(v_palavras) as w order by length(w) desc limit 1;
  -- like's own wildcards in the word are plain characters
  v_padrao := '%' || regexp_replace(v_chave, '([\\%_])', '\\\1', 'g') || '%';
  v_setores := array(select s.id from public.setores s where strpos(s.nome_busca, v_chave) > 0);

  return query
  select g.id, g.setor_id, s.nome, g.titulo, g.defeito
  from public.guias g
  join public.setores s on s.id = g.setor_id
  where g.publicado
    -- without a module of that name, only the index's part remains once planned
    and (g.busca like v_padrao or (cardinality(v_setores) > 0 and g.setor_id = any (v_setores)))
    and not exists (
      select 1 from unnest(v_palavras) as w
      where strpos(g.busca, w) = 0 and strpos(s.nome_busca, w) = 0
    )
  order by case
             when strpos(g.titulo_busca, v_frase) > 0 then 0
             when strpos(g.defeito_busca, v_frase) > 0 then 1
             else 2
           end,
           s.ordem, g.ordem, g.titulo
  limit 30;
end
$$;

revoke all on function public.buscar_guias(text) from public, anon;
grant execute on function public.buscar_guias(text) to authenticated, service_role;
