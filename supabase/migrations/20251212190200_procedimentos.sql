-- The remote procedures of the app. Those that reach beyond the caller's own
-- rows are security definer with an empty search_path and qualified names;
-- none builds SQL from its parameters.

-- Study -------------------------------------------------------------------

-- The caller's rights. A student whose access was cut gets the key
-- "inativo", which the app words; the administrator's own reason stays in
-- the student's record.
create function public.meu_acesso() returns json
language plpgsql stable security definer
set search_path = ''
as $$
declare
  v_email text := interno.email_chamador();
  v_aluno public.alunos;
begin
  if v_email is null then
    raise exception 'Entre com o seu e-mail para continuar.' using errcode = '42501';
  end if;
  select * into v_aluno from public.alunos a where a.email = v_email;
  if not found then
    return json_build_object('ativo', false, 'admin', false, 'nome', null,
                             'email', v_email, 'motivo', 'inativo');
  end if;
  return json_build_object(
    'ativo', v_aluno.status = 'ativo',
    'admin', v_aluno.admin,
    'nome', v_aluno.nome,
    'email', v_aluno.email,
    'motivo', case when v_aluno.status = 'ativo' then null else 'inativo' end);
end
$$;

-- Section names of each module's published materials, trimmed, in the order
-- of their first appearance. Runs as the caller: the access rules decide.
create function public.secoes_por_setor()
returns table (setor_id uuid, secoes text[])
language sql stable
set search_path = ''
as $$
  with marcadas as (
    select m.setor_id, btrim(m.secao) as secao,
           row_number() over (order by m.ordem, m.criado_em, m.id) as pos
    from public.materiais m
    where m.publicado and nullif(btrim(m.secao), '') is not null
  ), primeiras as (
    select s.setor_id, s.secao, min(s.pos) as pos
    from marcadas s
    group by s.setor_id, s.secao
  )
  select p.setor_id, array_agg(p.secao order by p.pos)
  from primeiras p
  group by p.setor_id
  order by p.setor_id
$$;

-- Published guides whose title, defect and module name hold every word of
-- the term, accents and case ignored; those whose title holds the whole term
-- come first, then those whose defect does, then by module and guide order.
create function public.buscar_guias(p_termo text)
returns table (id uuid, setor_id uuid, setor_nome text, titulo text, defeito text)
language sql stable
set search_path = ''
as $$
  with termo as (
    select interno.sem_acentos(btrim(coalesce(p_termo, ''))) as frase
  ), palavras as (
    select array(
      select w from regexp_split_to_table((select t.frase from termo t), '\s+') as w
      where w <> '' limit 8
    ) as lista
  )
  select g.id, g.setor_id, s.nome, g.titulo, g.defeito
  from public.guias g
  join public.setores s on s.id = g.setor_id
  cross join termo t
  cross join palavras p
  where g.publicado
    and cardinality(p.lista) > 0
    and not exists (
      select 1 from unnest(p.lista) as w
      where strpos(interno.sem_acentos(g.titulo || ' ' || g.defeito || ' ' || s.nome), w) = 0
    )
  order by case
             when strpos(interno.sem_acentos(g.titulo), t.frase) > 0 then 0
             when strpos(interno.sem_acentos(g.defeito), t.frase) > 0 then 1
             else 2
           end,
           s.ordem, g.ordem, g.titulo
  limit 30
$$;

-- The caller's student row when their access is active; refuses otherwise.
create function interno.aluno_ativo_id() returns uuid
language plpgsql stable security definer
set search_path = ''
as $$
declare
  v_id uuid;
begin
  select a.id into v_id from public.alunos a
  where a.email = interno.email_chamador() and a.status = 'ativo';
  if v_id is null then
    raise exception 'Seu acesso não está ativo.' using errcode = '42501';
  end if;
  return v_id;
end
$$;

-- Records that the caller opened the guide now; one row per student and
-- guide, moved to the top on every visit.
create function public.registrar_visita(p_guia_id uuid) returns void
language plpgsql security definer
set search_path = ''
as $$
declare
  v_aluno uuid := interno.aluno_ativo_id();
begin
  if not exists (
    select 1 from public.guias g
    where g.id = p_guia_id and (g.publicado or interno.e_admin())
  ) then
    raise exception 'Guia não encontrado.' using errcode = 'P0002';
  end if;
  insert into public.historico as h (aluno_id, guia_id, visto_em)
  values (v_aluno, p_guia_id, now())
  on conflict (aluno_id, guia_id) do update set visto_em = excluded.visto_em;
end
$$;

-- Sets (true) or clears (false) the caller's done mark of one step.
create function public.marcar_passo(p_passo_id uuid, p_feito boolean) returns void
language plpgsql security definer
set search_path = ''
as $$
declare
  v_aluno uuid := interno.aluno_ativo_id();
begin
  if p_feito is null then
    raise exception 'Informe se o passo foi feito ou não.' using errcode = '22004';
  end if;
  if not exists (
    select 1 from public.guia_passos p
    join public.guias g on g.id = p.guia_id
    where p.id = p_passo_id and (g.publicado or interno.e_admin())
  ) then
    raise exception 'Passo não encontrado.' using errcode = 'P0002';
  end if;
  if p_feito then
    insert into public.progresso (aluno_id, passo_id) values (v_aluno, p_passo_id)
    on conflict (aluno_id, passo_id) do nothing;
  else
    delete from public.progresso where aluno_id = v_aluno and passo_id = p_passo_id;
  end if;
end
$$;

-- Administration of students ---------------------------------------------

create function interno.aluno_json(a public.alunos) returns json
language sql stable
set search_path = ''
as $$
  select json_build_object('id', a.id, 'nome', a.nome, 'email', a.email, 'status', a.status,
                           'motivo', a.motivo, 'origem', a.origem, 'admin', a.admin,
                           'criado_em', a.criado_em)
$$;

-- One page of students, newest first, with the active and inactive totals of
-- those that match the search (the status filter narrows the page only).
create function public.admin_listar_alunos(
  p_busca text default null,
  p_status text default 'todos',
  p_limite integer default 200,
  p_pagina integer default 0
) returns json
language plpgsql stable security definer
set search_path = ''
as $$
declare
  v_status text := coalesce(nullif(btrim(p_status), ''), 'todos');
  v_busca text := interno.sem_acentos(btrim(coalesce(p_busca, '')));
  v_limite integer := least(greatest(coalesce(p_limite, 200), 1), 1000);
  v_pagina integer := least(greatest(coalesce(p_pagina, 0), 0), 1000000);
  v_resposta json;
begin
  perform interno.exigir_admin();
  if v_status not in ('todos', 'ativo', 'inativo') then
    raise exception 'Filtro de status inválido: use todos, ativo ou inativo.' using errcode = '22023';
  end if;
  with achados as (
    select a.* from public.alunos a
    where v_busca = ''
       or strpos(interno.sem_acentos(coalesce(a.nome, '') || ' ' || a.email), v_busca) > 0
  ), pagina as (
    select a.* from achados a
    where v_status = 'todos' or a.status = v_status
    order by a.criado_em desc, a.email
    limit v_limite offset v_limite::bigint * v_pagina
  )
  select json_build_object(
    'alunos', coalesce((
      select json_agg(json_build_object(
               'id', p.id, 'nome', p.nome, 'email', p.email, 'status', p.status,
               'motivo', p.motivo, 'origem', p.origem, 'admin', p.admin,
               'criado_em', p.criado_em) order by p.criado_em desc, p.email)
      from pagina p), '[]'::json),
    'total_ativos', (select count(*) from achados where status = 'ativo'),
    'total_inativos', (select count(*) from achados where status = 'inativo'))
  into v_resposta;
  return v_resposta;
end
$$;

-- Gives (true) or cuts (false) a student's access; a cut keeps its reason.
create function public.admin_definir_status(p_aluno uuid, p_ativo boolean, p_motivo text default null)
returns void
language plpgsql security definer
set search_path = ''
as $$
begin
  perform interno.exigir_admin();
  if p_ativo is null then
    raise exception 'Informe se o acesso fica ativo ou não.' using errcode = '22004';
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

-- Adds a student by hand with access at once; an inactive student of that
-- address gets access back.
create function public.admin_adicionar_aluno(p_nome text, p_email text) returns json
language plpgsql security definer
set search_path = ''
as $$
declare
  v_email text := interno.normalizar_email(p_email);
  v_nome text := nullif(btrim(p_nome), '');
  v_aluno public.alunos;
begin
  perform interno.exigir_admin();
  if not interno.email_valido(v_email) then
    raise exception 'E-mail inválido: confira o endereço digitado.' using errcode = '22023';
  end if;
  insert into public.alunos (nome, email, origem) values (v_nome, v_email, 'manual')
  on conflict (email) do nothing
  returning * into v_aluno;
  if v_aluno.id is not null then
    return interno.aluno_json(v_aluno);
  end if;
  select * into v_aluno from public.alunos a where a.email = v_email for update;
  if v_aluno.status = 'ativo' then
    raise exception 'O e-mail % já está cadastrado e com acesso ativo.', v_email using errcode = '23505';
  end if;
  update public.alunos
     set status = 'ativo', motivo = null, nome = coalesce(v_nome, nome)
   where id = v_aluno.id
  returning * into v_aluno;
  return interno.aluno_json(v_aluno);
end
$$;

-- Moves a student to a new address: the old one loses access at once, the
-- student's history and progress stay with the student.
create function public.admin_trocar_email(p_aluno uuid, p_novo_email text) returns void
language plpgsql security definer
set search_path = ''
as $$
declare
  v_email text := interno.normalizar_email(p_novo_email);
  v_linhas integer;
begin
  perform interno.exigir_admin();
  if not interno.email_valido(v_email) then
    raise exception 'E-mail inválido: confira o endereço digitado.' using errcode = '22023';
  end if;
  if exists (select 1 from public.alunos a where a.email = v_email and a.id <> p_aluno) then
    raise exception 'Já existe um aluno com o e-mail %.', v_email using errcode = '23505';
  end if;
  begin
    update public.alunos set email = v_email where id = p_aluno;
    get diagnostics v_linhas = row_count;
  exception when unique_violation then
    -- another transaction took the address after the check above
    raise exception 'Já existe um aluno com o e-mail %.', v_email using errcode = '23505';
  end;
  if v_linhas = 0 then
    raise exception 'Aluno não encontrado.' using errcode = 'P0002';
  end if;
end
$$;

-- Imports a list of {nome, email}: new addresses become students, inactive
-- ones get access back, unusable entries are counted; students already active
-- are left as they are.
create function public.admin_importar_alunos(p_lista jsonb) returns json
language plpgsql security definer
set search_path = ''
as $$
declare
  v_item jsonb;
  v_email text;
  v_nome text;
  v_aluno public.alunos;
  v_novos integer := 0;
  v_reativados integer := 0;
  v_invalidos integer := 0;
begin
  perform interno.exigir_admin();
  if p_lista is null or jsonb_typeof(p_lista) <> 'array' then
    raise exception 'A lista de alunos deve ser uma lista de itens com nome e email.' using errcode = '22023';
  end if;
  for v_item in select value from jsonb_array_elements(p_lista) loop
    if jsonb_typeof(v_item) <> 'object' then
      v_invalidos := v_invalidos + 1;
      continue;
    end if;
    v_email := interno.normalizar_email(v_item ->> 'email');
    v_nome := nullif(btrim(v_item ->> 'nome'), '');
    if not interno.email_valido(v_email) then
      v_invalidos := v_invalidos + 1;
      continue;
    end if;
    v_aluno := null;
    insert into public.alunos (nome, email, origem) values (v_nome, v_email, 'importacao')
    on conflict (email) do nothing
    returning * into v_aluno;
    if v_aluno.id is not null then
      v_novos := v_novos + 1;
      continue;
    end if;
    select * into v_aluno from public.alunos a where a.email = v_email for update;
    if v_aluno.status = 'inativo' then
      update public.alunos set status = 'ativo', motivo = null, nome = coalesce(nome, v_nome)
       where id = v_aluno.id;
      v_reativados := v_reativados + 1;
    elsif v_aluno.nome is null and v_nome is not null then
      update public.alunos set nome = v_nome where id = v_aluno.id;
    end if;
  end loop;
  return json_build_object('novos', v_novos, 'reativados', v_reativados, 'invalidos', v_invalidos);
end
$$;

-- Rights: signed-out callers reach no procedure; the access rules and the
-- checks inside decide the rest.
revoke all on function
  public.meu_acesso(),
  public.secoes_por_setor(),
  public.buscar_guias(text),
  public.registrar_visita(uuid),
  public.marcar_passo(uuid, boolean),
  public.admin_listar_alunos(text, text, integer, integer),
  public.admin_definir_status(uuid, boolean, text),
  public.admin_adicionar_aluno(text, text),
  public.admin_trocar_email(uuid, text),
  public.admin_importar_alunos(jsonb),
  interno.aluno_ativo_id(),
  interno.aluno_json(public.alunos)
from public, anon;

grant execute on function
  public.meu_acesso(),
  public.secoes_por_setor(),
  public.buscar_guias(text),
  public.registrar_visita(uuid),
  public.marcar_passo(uuid, boolean),
  public.admin_listar_alunos(text, text, integer, integer),
  public.admin_definir_status(uuid, boolean, text),
  public.admin_adicionar_aluno(text, text),
  public.admin_trocar_email(uuid, text),
  public.admin_importar_alunos(jsonb),
  interno.aluno_ativo_id(),
  interno.aluno_json(public.alunos)
to authenticated, service_role;
