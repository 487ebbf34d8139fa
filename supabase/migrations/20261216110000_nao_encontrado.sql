-- "Not found" from the procedures as 404, the status the REST layer gives the
-- SQLSTATE PT404. They raised no_data_found (P0002), which it answers with
-- 500, as though the server had failed. Bodies otherwise unchanged.

-- Applied once: a second run stops here instead of passing unnoticed.
do $$
begin
  if exists (
    select 1 from pg_catalog.pg_proc p
    where p.oid = 'public.marcar_passo(uuid, boolean)'::regprocedure and p.prosrc like '%PT404%'
  ) then
    raise exception 'migração 20261216110000_nao_encontrado já aplicada';
  end if;
end
$$;

-- Records that the caller opened the guide now; one row per student and
-- guide, moved to the top on every visit.
create or replace function public.registrar_visita(p_guia_id uuid) returns void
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
    raise exception 'Guia não encontrado.' using errcode = 'PT404';
  end if;
  insert into public.historico as h (aluno_id, guia_id, visto_em)
  values (v_aluno, p_guia_id, now())
  on conflict (aluno_id, guia_id) do update set visto_em = excluded.visto_em;
end
$$;

-- Sets (true) or clears (false) the caller's done mark of one step.
create or replace function public.marcar_passo(p_passo_id uuid, p_feito boolean) returns void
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
    raise exception 'Passo não encontrado.' using errcode = 'PT404';
  end if;
  if p_feito then
    insert into public.progresso (aluno_id, passo_id) values (v_aluno, p_passo_id)
    on conflict (aluno_id, passo_id) do nothing;
  else
    delete from public.progresso where aluno_id = v_aluno and passo_id = p_passo_id;
  end if;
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
    raise exception 'Aluno não encontrado.' using errcode = 'PT404';
  end if;
end
$$;

-- Moves a student to a new address: the old one loses access at once, the
-- student's history and progress stay with the student.
create or replace function public.admin_trocar_email(p_aluno uuid, p_novo_email text) returns void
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
    raise exception 'Aluno não encontrado.' using errcode = 'PT404';
  end if;
end
$$;
