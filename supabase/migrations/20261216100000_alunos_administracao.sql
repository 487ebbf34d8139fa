-- Student administration: the list searched through a stored, indexed text
-- instead of folding every row's name and address on each keystroke, and an
-- administrator who never cuts their own access.

-- Applied once: a second run stops here instead of passing unnoticed.
do $$
begin
  if exists (
    select 1 from pg_catalog.pg_attribute
    where attrelid = 'public.alunos'::regclass and attname = 'busca' and not attisdropped
  ) then
    raise exception 'migração 20261216100000_alunos_administracao já aplicada';
  end if;
end
$$;

-- The hosted project keeps its extensions in this schema; locally it is made here.
create schema if not exists extensions;
create extension if not exists pg_trgm with schema extensions;

-- What the administration's search looks in: name and address, folded the
-- way the search text is folded.
alter table public.alunos
  add column busca text not null
  generated always as (interno.sem_acentos(coalesce(nome, '') || ' ' || email)) stored;
comment on column public.alunos.busca is 'Nome e e-mail sem acentos e em minúsculas, para a busca do administrador.';

create index alunos_busca_idx on public.alunos using gin (busca extensions.gin_trgm_ops);
create index alunos_lista_idx on public.alunos (criado_em desc, email);
drop index public.alunos_criado_em_idx;

-- One page of students, newest first, with the active and inactive totals of
-- those that match the search (the status filter narrows the page only).
-- Planned afresh on every call: an empty search reads the whole table, a
-- search of a few letters only what the index finds.
create or replace function public.admin_listar_alunos(
  p_busca text default null,
  p_status text default 'todos',
  p_limite integer default 200,
  p_pagina integer default 0
) returns json
language plpgsql stable security definer
set search_path = ''
set plan_cache_mode = force_custom_plan
as $$
declare
  v_status text := coalesce(nullif(btrim(p_status), ''), 'todos');
  -- like's own wildcards in the search are plain characters
  v_padrao text := '%' || regexp_replace(interno.sem_acentos(btrim(coalesce(p_busca, ''))),
                                         '([\\%_])', '\\\1', 'g') || '%';
  v_limite integer := least(greatest(coalesce(p_limite, 200), 1), 1000);
  v_pagina integer := least(greatest(coalesce(p_pagina, 0), 0), 1000000);
  v_ativos bigint;
  v_inativos bigint;
  v_alunos json;
begin
  perform interno.exigir_admin();
  if v_status not in ('todos', 'ativo', 'inativo') then
    raise exception 'Filtro de status inválido: use todos, ativo ou inativo.' using errcode = '22023';
  end if;
  select count(*) filter (where a.status = 'ativo'), count(*) filter (where a.status = 'inativo')
    into v_ativos, v_inativos
    from public.alunos a
   where a.busca like v_padrao;
  select coalesce(json_agg(json_build_object(
           'id', p.id, 'nome', p.nome, 'email', p.email, 'status', p.status,
           'motivo', p.motivo, 'origem', p.origem, 'admin', p.admin,
           'criado_em', p.criado_em) order by p.criado_em desc, p.email), '[]'::json)
    into v_alunos
    from (
      select a.* from public.alunos a
       where a.busca like v_padrao and (v_status = 'todos' or a.status = v_status)
       order by a.criado_em desc, a.email
       limit v_limite offset v_limite::bigint * v_pagina
    ) p;
  return json_build_object('alunos', v_alunos, 'total_ativos', v_ativos, 'total_inativos', v_inativos);
end
$$;

-- Gives (true) or cuts (false) a student's access; a cut keeps its reason.
-- Cutting one's own access would sign the administrator out for good and, with
-- no other administrator, lock the school out of its own area.
create or replace function public.admin_definir_status(p_aluno uuid, p_ativo boolean, p_motivo text default null)
returns void
language plpgsql security definer
set search_path = ''
as $$
begin
  perform interno.exigir_admin();
  if p_ativo is null then
    raise exception 'Informe se o acesso fica ativo ou não.' using errcode = '22004';
  end if;
  if not p_ativo and p_aluno = interno.meu_aluno_id() then
    raise exception 'Você não pode desvincular o seu próprio acesso.' using errcode = '42501';
  end if;
  update public.alunos
     set status = case when p_ativo then 'ativo' else 'inativo' end,
         motivo = case when p_ativo then null else nullif(lower(btrim(p_motivo)), '') end
   where id = p_aluno;
  if not found then
    raise exception 'Aluno não encontrado.' using errcode = 'P0002';
  end if;
end
$$;
