-- Who reads and writes what: every table and both buckets, for a signed-out
-- caller, an active student, an inactive student, a signed-in address that is
-- no student, an administrator, an administrator whose access was cut, and the
-- service key. 's' = sees or changes at least one row; 'n' = nothing. Rows
-- of another table than the one read are named by fixed ids, never through a
-- read the rules could hide: that read would find nothing whatever the rule
-- under test says.
begin;
set search_path = tap, public;

create temp table casos (ordem serial, o_que text, sql text, anon text, ativo text, inativo text,
                         estranho text, admin text, admin_inativo text, servico text);
insert into casos (o_que, sql, anon, ativo, inativo, estranho, admin, admin_inativo, servico) values
  -- catalogue reads
  ('lê setores', 'select * from public.setores', 'n', 's', 'n', 'n', 's', 'n', 's'),
  ('lê grupos_inicio', 'select * from public.grupos_inicio', 'n', 's', 'n', 'n', 's', 'n', 's'),
  ('lê guias publicados', 'select * from public.guias where publicado', 'n', 's', 'n', 'n', 's', 'n', 's'),
  ('lê guias ocultos', 'select * from public.guias where not publicado', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('lê passos de guia publicado', 'select * from public.guia_passos where guia_id = ''b0000000-0000-4000-8000-000000000001''', 'n', 's', 'n', 'n', 's', 'n', 's'),
  ('lê passos de guia oculto', 'select * from public.guia_passos where guia_id = ''b0000000-0000-4000-8000-00000000000b''', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('lê materiais publicados', 'select * from public.materiais where publicado', 'n', 's', 'n', 'n', 's', 'n', 's'),
  ('lê materiais ocultos', 'select * from public.materiais where not publicado', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  -- per-student rows
  ('lê o próprio progresso', 'select * from public.progresso p where p.aluno_id = ''e0000000-0000-4000-8000-000000000002''', 'n', 's', 'n', 'n', 'n', 'n', 's'),
  ('lê progresso de outro aluno', 'select * from public.progresso p where p.aluno_id = ''e0000000-0000-4000-8000-000000000004''', 'n', 'n', 'n', 'n', 'n', 'n', 's'),
  ('lê o próprio histórico', 'select * from public.historico h where h.aluno_id = ''e0000000-0000-4000-8000-000000000002''', 'n', 's', 'n', 'n', 'n', 'n', 's'),
  ('lê histórico de outro aluno', 'select * from public.historico h where h.aluno_id = ''e0000000-0000-4000-8000-000000000004''', 'n', 'n', 'n', 'n', 'n', 'n', 's'),
  ('lê o próprio cadastro', 'select * from public.alunos where email = ''aluno@example.com''', 'n', 's', 'n', 'n', 's', 'n', 's'),
  ('lê cadastro de outro aluno', 'select * from public.alunos where email = ''joao.pereira@example.com''', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  -- catalogue writes
  ('cria setor', 'insert into public.setores (slug, nome) values (''teste-x1y2'', ''Teste'')', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('muda setor', 'update public.setores set nome = nome || ''!''', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('apaga setor', 'delete from public.setores where id = ''a0000000-0000-4000-8000-00000000000a''', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('grava grupos_inicio', 'insert into public.grupos_inicio (id, titulo, ordem) values (''novo-ab12'', ''Novo'', 5)', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('apaga grupos_inicio', 'delete from public.grupos_inicio', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('cria guia', 'insert into public.guias (setor_id, titulo, defeito) values (''a0000000-0000-4000-8000-000000000001'', ''T'', ''D'')', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('muda guia', 'update public.guias set titulo = titulo', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('muda passo', 'update public.guia_passos set titulo = titulo', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('cria material', 'insert into public.materiais (setor_id, titulo, tipo, link_url, publicado) values (''a0000000-0000-4000-8000-000000000001'', ''L'', ''link'', ''https://example.com'', true)', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('publica material', 'update public.materiais set publicado = true', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('apaga material', 'delete from public.materiais', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  -- students and their rows
  ('cria aluno', 'insert into public.alunos (email) values (''novo@example.com'')', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('dá acesso a si mesmo', 'update public.alunos set status = ''ativo'', admin = true', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('apaga aluno', 'delete from public.alunos where email = ''joao.pereira@example.com''', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('grava progresso direto', 'insert into public.progresso (aluno_id, passo_id) values (''e0000000-0000-4000-8000-000000000002'', ''c0000000-0000-4000-8000-000000000103'')', 'n', 'n', 'n', 'n', 'n', 'n', 's'),
  ('apaga progresso direto', 'delete from public.progresso', 'n', 'n', 'n', 'n', 'n', 'n', 's'),
  ('grava histórico direto', 'insert into public.historico (aluno_id, guia_id) values (''e0000000-0000-4000-8000-000000000002'', ''b0000000-0000-4000-8000-000000000002'')', 'n', 'n', 'n', 'n', 'n', 'n', 's'),
  -- bucket materiais
  ('lê arquivos de materiais', 'select * from storage.objects where bucket_id = ''materiais''', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('envia a materiais', 'insert into storage.objects (bucket_id, name) values (''materiais'', ''a0000000-0000-4000-8000-000000000001/novo.pdf'')', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('envia foto de passo', 'insert into storage.objects (bucket_id, name) values (''materiais'', ''passos/nova.png'')', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('substitui em materiais', 'update storage.objects set metadata = ''{}'' where bucket_id = ''materiais''', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('remove de materiais', 'delete from storage.objects where bucket_id = ''materiais''', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  -- bucket atualizacoes
  ('lê atualizacoes', 'select * from storage.objects where bucket_id = ''atualizacoes''', 's', 's', 's', 's', 's', 's', 's'),
  ('publica em atualizacoes', 'insert into storage.objects (bucket_id, name) values (''atualizacoes'', ''Orvane-Dezi-instalador.exe'')', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('substitui latest.json', 'update storage.objects set metadata = ''{}'' where bucket_id = ''atualizacoes''', 'n', 'n', 'n', 'n', 's', 'n', 's'),
  ('remove de atualizacoes', 'delete from storage.objects where bucket_id = ''atualizacoes''', 'n', 'n', 'n', 'n', 's', 'n', 's');

create temp table quem (ordem int, nome text);
insert into quem values (1, 'anon'), (2, 'ativo'), (3, 'inativo'), (4, 'estranho'), (5, 'admin'),
                        (6, 'admin_inativo'), (7, 'servico');

grant select on casos, quem to anon, authenticated, service_role;

select plan((select count(*)::int from casos) * 7 + 2);

select is(
  tap_fixture.acesso(q.nome, c.sql),
  case (case q.nome when 'anon' then c.anon when 'ativo' then c.ativo when 'inativo' then c.inativo
                    when 'estranho' then c.estranho when 'admin' then c.admin
                    when 'admin_inativo' then c.admin_inativo else c.servico end)
    when 's' then 'sim' else 'não' end,
  q.nome || ': ' || c.o_que)
from casos c cross join quem q
order by c.ordem, q.ordem;

-- Every table of the app and the objects table are guarded by row-level security.
select is(
  (select array_agg(c.relname::text order by c.relname) from pg_class c
   join pg_namespace n on n.oid = c.relnamespace
   where n.nspname = 'public' and c.relkind = 'r' and not c.relrowsecurity),
  null, 'row-level security on every table of public');

select ok((select relrowsecurity from pg_class where oid = 'storage.objects'::regclass),
  'row-level security on storage.objects');

select * from finish();
rollback;
