-- The catalogue (modules, home blocks, guides with their steps, materials),
-- the students with their access, and each student's progress and visits.

-- Internal helpers live outside public so that the REST layer does not offer
-- them as remote procedures.
create schema interno;
comment on schema interno is 'Funções de apoio das regras de acesso e dos procedimentos; fora da API.';
grant usage on schema interno to anon, authenticated, service_role;

-- Trimmed and lower-cased: the sign-in sends addresses so, and every
-- comparison of addresses goes through here.
create function interno.normalizar_email(p_email text) returns text
language sql immutable
set search_path = ''
as $$
  select nullif(lower(regexp_replace(p_email, '^\s+|\s+$', '', 'g')), '')
$$;

create function interno.email_valido(p_email text) returns boolean
language sql immutable
set search_path = ''
as $$
  select coalesce(p_email ~ '^[^\s@]+@[^\s@]+\.[^\s@]+$', false)
$$;

-- Accents and case folded the way the front end folds them: NFD, combining
-- marks (U+0300..U+036F) removed, lower case.
create function interno.sem_acentos(p_texto text) returns text
language sql immutable parallel safe
set search_path = ''
as $$
  select lower(regexp_replace(normalize(coalesce(p_texto, ''), nfd), '[\u0300-\u036f]', '', 'g'))
$$;

-- Students ----------------------------------------------------------------

create table public.alunos (
  id uuid primary key default gen_random_uuid(),
  nome text,
  email text not null unique,
  status text not null default 'ativo' check (status in ('ativo', 'inativo')),
  motivo text,
  origem text not null default 'manual' check (origem in ('manual', 'importacao', 'venda')),
  admin boolean not null default false,
  criado_em timestamptz not null default now(),
  constraint alunos_email_valido check (interno.email_valido(email))
);
comment on table public.alunos is 'Alunos e administradores com o seu acesso; a pessoa que entra é achada pelo e-mail da sessão.';
comment on column public.alunos.motivo is 'Por que o acesso foi cortado (em minúsculas), guardado para o administrador.';
comment on column public.alunos.origem is 'Como o aluno entrou: manual, importacao ou venda.';

create index alunos_criado_em_idx on public.alunos (criado_em desc);

-- Direct writes by an administrator get the same address rules as the procedures.
create function interno.alunos_normalizar() returns trigger
language plpgsql
set search_path = ''
as $$
begin
  new.email := interno.normalizar_email(new.email);
  new.nome := nullif(btrim(new.nome), '');
  new.motivo := nullif(lower(btrim(new.motivo)), '');
  return new;
end
$$;

create trigger alunos_normalizar
  before insert or update on public.alunos
  for each row execute function interno.alunos_normalizar();

-- Catalogue ---------------------------------------------------------------

create table public.grupos_inicio (
  id text primary key,
  titulo text not null,
  subtitulo text,
  ordem integer not null default 0,
  criado_em timestamptz not null default now()
);
comment on table public.grupos_inicio is 'Blocos da tela inicial, com título e ordem; os módulos apontam para eles por setores.grupo.';

create table public.setores (
  id uuid primary key default gen_random_uuid(),
  slug text not null unique,
  nome text not null,
  descricao text,
  icone text,
  ordem integer not null default 0,
  -- not a foreign key: removing a block leaves its modules as they are
  grupo text,
  etiqueta text,
  atalho text,
  criado_em timestamptz not null default now()
);
comment on table public.setores is 'Módulos de estudo; apagar um módulo apaga os seus materiais e guias.';
comment on column public.setores.grupo is 'id do bloco da tela inicial (grupos_inicio), sem chave estrangeira.';

create index setores_ordem_idx on public.setores (ordem);

create table public.guias (
  id uuid primary key default gen_random_uuid(),
  setor_id uuid not null references public.setores (id) on delete cascade,
  titulo text not null,
  defeito text not null,
  significado text,
  verificacoes jsonb not null default '[]'::jsonb,
  proximo_texto text,
  proximo_guia_id uuid references public.guias (id) on delete set null,
  publicado boolean not null default false,
  ordem integer not null default 0,
  criado_em timestamptz not null default now()
);
comment on table public.guias is 'Guias de reparo passo a passo de um defeito, dentro de um módulo.';
comment on column public.guias.verificacoes is 'Lista JSON de textos: o que conferir antes dos passos.';

create index guias_setor_idx on public.guias (setor_id, ordem);
create index guias_proximo_idx on public.guias (proximo_guia_id);

create table public.guia_passos (
  id uuid primary key default gen_random_uuid(),
  guia_id uuid not null references public.guias (id) on delete cascade,
  ordem integer not null,
  titulo text not null,
  descricao text,
  dica text,
  imagem_path text,
  criado_em timestamptz not null default now()
);
comment on table public.guia_passos is 'Passos de um guia; a imagem fica no balde materiais, na pasta passos/.';

create index guia_passos_guia_idx on public.guia_passos (guia_id, ordem);

create table public.materiais (
  id uuid primary key default gen_random_uuid(),
  setor_id uuid not null references public.setores (id) on delete cascade,
  titulo text not null,
  descricao text,
  tipo text not null check (tipo <> ''),
  secao text,
  link_url text,
  arquivo_path text,
  tamanho_bytes bigint check (tamanho_bytes is null or tamanho_bytes >= 0),
  ordem integer not null default 0,
  publicado boolean not null default false,
  criado_em timestamptz not null default now()
);
comment on table public.materiais is 'Materiais de um módulo: PDF, vídeo, imagem (arquivo no balde materiais) ou link.';

create index materiais_setor_idx on public.materiais (setor_id, ordem, criado_em);

-- Per student -------------------------------------------------------------

-- Keyed by the student, not by the sign-in account, so that a change of
-- e-mail address keeps the progress.
create table public.progresso (
  aluno_id uuid not null references public.alunos (id) on delete cascade,
  passo_id uuid not null references public.guia_passos (id) on delete cascade,
  criado_em timestamptz not null default now(),
  primary key (aluno_id, passo_id)
);
comment on table public.progresso is 'Passos que cada aluno marcou como feitos; escrita só por marcar_passo.';

create index progresso_passo_idx on public.progresso (passo_id);

create table public.historico (
  aluno_id uuid not null references public.alunos (id) on delete cascade,
  guia_id uuid not null references public.guias (id) on delete cascade,
  visto_em timestamptz not null default now(),
  primary key (aluno_id, guia_id)
);
comment on table public.historico is 'Última abertura de cada guia por cada aluno; escrita só por registrar_visita.';

create index historico_aluno_visto_idx on public.historico (aluno_id, visto_em desc);
create index historico_guia_idx on public.historico (guia_id);
