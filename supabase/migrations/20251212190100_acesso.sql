-- Who may read and write what. The front end sends no user filter: these
-- rules answer each caller only what is theirs to see.

-- The caller's e-mail address from the request's claims, normalised.
create function interno.email_chamador() returns text
language sql stable
set search_path = ''
as $$
  select interno.normalizar_email(coalesce(auth.jwt() ->> 'email', auth.email()))
$$;

-- The caller's student row, whatever its status. Security definer so that the
-- rules of alunos itself can use it without recursion.
create function interno.meu_aluno_id() returns uuid
language sql stable security definer
set search_path = ''
as $$
  select a.id from public.alunos a where a.email = interno.email_chamador()
$$;

-- A student (or administrator) whose access is active.
create function interno.aluno_ativo() returns boolean
language sql stable security definer
set search_path = ''
as $$
  select exists (
    select 1 from public.alunos a
    where a.email = interno.email_chamador() and a.status = 'ativo'
  )
$$;

-- An administrator whose own access is active, or the platform's service key.
create function interno.e_admin() returns boolean
language sql stable security definer
set search_path = ''
as $$
  select coalesce(auth.jwt() ->> 'role', auth.role()) = 'service_role'
      or exists (
        select 1 from public.alunos a
        where a.email = interno.email_chamador() and a.admin and a.status = 'ativo'
      )
$$;

-- Refuses, with a message the administration screens show as it is.
create function interno.exigir_admin() returns void
language plpgsql stable security definer
set search_path = ''
as $$
begin
  if not interno.e_admin() then
    raise exception 'Apenas administradores podem fazer isso.'
      using errcode = '42501';
  end if;
end
$$;

revoke all on function interno.normalizar_email(text), interno.email_valido(text),
  interno.sem_acentos(text), interno.email_chamador(), interno.meu_aluno_id(),
  interno.aluno_ativo(), interno.e_admin(), interno.exigir_admin() from public;
grant execute on function interno.normalizar_email(text), interno.email_valido(text),
  interno.sem_acentos(text), interno.email_chamador(), interno.meu_aluno_id(),
  interno.aluno_ativo(), interno.e_admin(), interno.exigir_admin()
  to anon, authenticated, service_role;

-- Table rights: signed-out callers get none; signed-in ones get the ordinary
-- rights and row-level security decides.
do $$
declare
  t text;
begin
  foreach t in array array['alunos', 'grupos_inicio', 'setores', 'guias', 'guia_passos',
                           'materiais', 'progresso', 'historico'] loop
    execute format('alter table public.%I enable row level security', t);
    execute format('revoke all on table public.%I from anon, authenticated, public', t);
    execute format('grant all on table public.%I to service_role', t);
  end loop;
  -- progress and visits are written only through their procedures
  foreach t in array array['alunos', 'grupos_inicio', 'setores', 'guias', 'guia_passos',
                           'materiais'] loop
    execute format('grant select, insert, update, delete on table public.%I to authenticated', t);
  end loop;
  grant select on table public.progresso, public.historico to authenticated;
end
$$;

-- alunos
create policy "alunos: administradores gerem tudo" on public.alunos
  for all to authenticated
  using ((select interno.e_admin())) with check ((select interno.e_admin()));
comment on policy "alunos: administradores gerem tudo" on public.alunos is 'Só administradores leem e escrevem a lista de alunos.';

create policy "alunos: cada um lê o seu" on public.alunos
  for select to authenticated
  using (id = (select interno.meu_aluno_id()));
comment on policy "alunos: cada um lê o seu" on public.alunos is 'A pessoa conectada lê o próprio cadastro.';

-- grupos_inicio
create policy "grupos_inicio: alunos ativos leem" on public.grupos_inicio
  for select to authenticated
  using ((select interno.aluno_ativo()));
comment on policy "grupos_inicio: alunos ativos leem" on public.grupos_inicio is 'Quem tem acesso ativo vê os blocos da tela inicial.';

create policy "grupos_inicio: administradores gerem tudo" on public.grupos_inicio
  for all to authenticated
  using ((select interno.e_admin())) with check ((select interno.e_admin()));
comment on policy "grupos_inicio: administradores gerem tudo" on public.grupos_inicio is 'Só administradores mudam os blocos.';

-- setores
create policy "setores: alunos ativos leem" on public.setores
  for select to authenticated
  using ((select interno.aluno_ativo()));
comment on policy "setores: alunos ativos leem" on public.setores is 'Quem tem acesso ativo vê todos os módulos, mesmo os ainda vazios.';

create policy "setores: administradores gerem tudo" on public.setores
  for all to authenticated
  using ((select interno.e_admin())) with check ((select interno.e_admin()));
comment on policy "setores: administradores gerem tudo" on public.setores is 'Só administradores criam, mudam e apagam módulos.';

-- guias
create policy "guias: alunos ativos leem os publicados" on public.guias
  for select to authenticated
  using (publicado and (select interno.aluno_ativo()));
comment on policy "guias: alunos ativos leem os publicados" on public.guias is 'Alunos com acesso ativo veem só guias publicados.';

create policy "guias: administradores gerem tudo" on public.guias
  for all to authenticated
  using ((select interno.e_admin())) with check ((select interno.e_admin()));
comment on policy "guias: administradores gerem tudo" on public.guias is 'Administradores veem e escrevem todos os guias.';

-- guia_passos
create policy "guia_passos: alunos ativos leem os de guias publicados" on public.guia_passos
  for select to authenticated
  using (
    (select interno.aluno_ativo())
    and exists (select 1 from public.guias g where g.id = guia_id and g.publicado)
  );
comment on policy "guia_passos: alunos ativos leem os de guias publicados" on public.guia_passos is 'Os passos seguem a publicação do seu guia.';

create policy "guia_passos: administradores gerem tudo" on public.guia_passos
  for all to authenticated
  using ((select interno.e_admin())) with check ((select interno.e_admin()));
comment on policy "guia_passos: administradores gerem tudo" on public.guia_passos is 'Administradores veem e escrevem todos os passos.';

-- materiais
create policy "materiais: alunos ativos leem os publicados" on public.materiais
  for select to authenticated
  using (publicado and (select interno.aluno_ativo()));
comment on policy "materiais: alunos ativos leem os publicados" on public.materiais is 'Alunos com acesso ativo veem só materiais publicados.';

create policy "materiais: administradores gerem tudo" on public.materiais
  for all to authenticated
  using ((select interno.e_admin())) with check ((select interno.e_admin()));
comment on policy "materiais: administradores gerem tudo" on public.materiais is 'Administradores veem os ocultos e escrevem todos os materiais.';

-- progresso and historico: the front end reads them without any user filter,
-- so every caller, administrators included, sees only their own rows (an
-- administrator who studies must not see everyone's marks as their own).
-- Rows are written only by marcar_passo and registrar_visita.

-- progresso
create policy "progresso: cada um lê o seu" on public.progresso
  for select to authenticated
  using (aluno_id = (select interno.meu_aluno_id()) and (select interno.aluno_ativo()));
comment on policy "progresso: cada um lê o seu" on public.progresso is 'Cada aluno com acesso ativo lê só as próprias marcas.';

-- historico
create policy "historico: cada um lê o seu" on public.historico
  for select to authenticated
  using (aluno_id = (select interno.meu_aluno_id()) and (select interno.aluno_ativo()));
comment on policy "historico: cada um lê o seu" on public.historico is 'Cada aluno com acesso ativo lê só as próprias visitas.';
