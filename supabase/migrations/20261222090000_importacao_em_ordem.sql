-- Two imports of the same new addresses in different orders each waited for
-- a row the other had just inserted, and one of them was ended as a deadlock.
-- The list is taken in the order of its normalised addresses (repeats in the
-- order given, so the first of them is still the one that counts as new):
-- any two imports then meet their common addresses in the same order, and
-- the later one waits for the earlier instead.

-- Applied once: a second run stops here instead of passing unnoticed.
do $$
begin
  if to_regclass('supabase_migrations.schema_migrations') is not null and exists (
    select 1 from supabase_migrations.schema_migrations where left(version, 14) = '20261222090000'
  ) then
    raise exception 'migração 20261222090000_importacao_em_ordem já aplicada';
  end if;
end
$$;

create or replace function public.admin_importar_alunos(p_lista jsonb) returns json
language plpgsql security definer
set search_path = ''
as $$
declare
  v_item record;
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
  for v_item in
    select e.value,
           case when jsonb_typeof(e.value) = 'object' then interno.normalizar_email(e.value ->> 'email') end as email
      from jsonb_array_elements(p_lista) with ordinality as e(value, posicao)
     order by 2 nulls first, e.posicao
  loop
    if jsonb_typeof(v_item.value) <> 'object' then
      v_invalidos := v_invalidos + 1;
      continue;
    end if;
    v_email := v_item.email;
    v_nome := nullif(btrim(v_item.value ->> 'nome'), '');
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
