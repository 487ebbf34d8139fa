-- The demo content is what the app shows: every kind of material backed by a
-- real file that make.sh drew, guides of four to eight steps (and one not
-- written yet), every state of the study screens, and the three demo people.
begin;
set search_path = tap, public;
select plan(21);

-- Lists ordered by title read as a Portuguese reader expects: accents sort
-- beside their letter, not after "z".
select is(
  (select array_agg(t order by t) from (values ('Zumbido'), ('Áudio'), ('bateria'), ('Ébano')) v(t)),
  '{Áudio,bateria,Ébano,Zumbido}', 'titles sort in Portuguese order');

select is(
  (select array_agg(id order by ordem) from public.grupos_inicio),
  '{diagnostico,setores,biblioteca,fundamentos}', 'the four home blocks, in order');

select is(
  (select count(*)::int from public.setores s where s.icone is not null),
  (select count(*)::int from public.setores), 'every module has an icon');
select is(
  (select array_agg(s.nome) from public.setores s
   where s.grupo is null or s.grupo not in (select id from public.grupos_inicio)),
  '{"Ferramentas da bancada"}', 'one module belongs to no home block');
select ok(exists (
  select 1 from public.setores s
  where not exists (select 1 from public.guias g where g.setor_id = s.id and g.publicado)
    and not exists (select 1 from public.materiais m where m.setor_id = s.id and m.publicado)
    and exists (select 1 from public.materiais m where m.setor_id = s.id)),
  'a module with a draft and nothing published');
select ok(exists (
  select 1 from public.materiais m where m.publicado and m.setor_id in (
    select id from public.setores where grupo = 'biblioteca')
  group by m.setor_id having count(*) > 8),
  'a library module with enough materials for its filter box');

select ok((select count(*) from public.setores where atalho is not null) >= 3, 'modules with defect shortcuts');
select ok((select count(*) from public.setores where etiqueta is not null) >= 2, 'modules with tags');

select is(
  (select array_agg(distinct tipo order by tipo) from public.materiais where publicado),
  '{imagem,link,pdf,video}', 'published materials of all four kinds');
select ok((select count(*) from public.materiais where not publicado) >= 2, 'some materials are hidden');
select ok((select count(*) from public.guias where not publicado) >= 1, 'some guides are hidden');

select is(
  (select array_agg(g.titulo) from public.guias g
   where (select count(*) from public.guia_passos p where p.guia_id = g.id) not between 4 and 8),
  '{"Conector com mau contato"}', 'every guide has four to eight steps, but one whose steps are not written yet');
select ok((select count(*) from public.guias where proximo_guia_id is not null) >= 2, 'guides linked to a next one');

select is(
  (select array_agg(p.imagem_path) from public.guia_passos p
   where p.imagem_path is not null and p.imagem_path not like 'passos/%'),
  null, 'step pictures live under passos/');

-- every file the seed names is in the manifest, and the other way round
select set_eq(
  $$select arquivo_path from public.materiais where arquivo_path is not null
    union select imagem_path from public.guia_passos where imagem_path is not null$$,
  $$select name from tap_fixture.arquivos where bucket = 'materiais'$$,
  'the seed''s files are exactly the manifest''s');

select is(
  (select array_agg(m.titulo) from public.materiais m
   where m.arquivo_path is not null and m.arquivo_path not like m.setor_id || '/%'),
  null, 'material files are named by their module');

select is(
  (select array_agg(m.titulo) from public.materiais m
   join tap_fixture.arquivos a on a.bucket = 'materiais' and a.name = m.arquivo_path
   where m.tamanho_bytes not between a.tamanho * 0.8 and a.tamanho * 1.2),
  null, 'stored sizes match the files that make.sh draws');

-- leading bytes fit the content type and the kind
select is(
  (select array_agg(a.file) from tap_fixture.arquivos a
   where not case a.content_type
     when 'application/pdf' then a.inicio_hex like '25504446%'        -- %PDF
     when 'image/png' then a.inicio_hex like '89504e47%'
     when 'image/jpeg' then a.inicio_hex like 'ffd8ff%'
     when 'video/mp4' then substr(a.inicio_hex, 9, 8) = '66747970'     -- ftyp
     else false end),
  null, 'every file is what its content type says');

select is(
  (select array_agg(m.titulo) from public.materiais m
   join tap_fixture.arquivos a on a.bucket = 'materiais' and a.name = m.arquivo_path
   where split_part(a.content_type, '/', 1) <> case m.tipo when 'pdf' then 'application'
                                                           when 'video' then 'video' else 'image' end),
  null, 'every file fits its material''s kind');

select is(
  (select array_agg(titulo) from public.materiais where tipo = 'link' and link_url !~ '^https://\S+$'),
  null, 'links are https');

select is(
  (select array_agg(row(email, status, admin)::text order by email) from public.alunos
   where email in ('aluno@example.com', 'admin@example.com', 'inativo@example.com')),
  '{"(admin@example.com,ativo,t)","(aluno@example.com,ativo,f)","(inativo@example.com,inativo,f)"}',
  'the demo student, the administrator and the inactive student');

select * from finish();
rollback;
