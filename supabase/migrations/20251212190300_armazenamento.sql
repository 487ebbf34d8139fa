-- The two buckets and who may touch their files.

insert into storage.buckets (id, name, public, file_size_limit, allowed_mime_types)
values
  ('materiais', 'materiais', false, 52428800,
   array['application/pdf', 'video/mp4', 'video/webm', 'video/quicktime',
         'image/png', 'image/jpeg', 'image/webp']),
  ('atualizacoes', 'atualizacoes', true, 524288000, null)
on conflict (id) do update
  set public = excluded.public,
      file_size_limit = excluded.file_size_limit,
      allowed_mime_types = excluded.allowed_mime_types;

-- materiais: files of materials and, under "passos/", the steps' pictures.
-- Students never read them directly: the server functions hand out
-- short-lived addresses made with the service key.
create policy "materiais: administradores leem" on storage.objects
  for select to authenticated
  using (bucket_id = 'materiais' and (select interno.e_admin()));
comment on policy "materiais: administradores leem" on storage.objects is 'Só administradores listam e leem os arquivos do balde materiais.';

create policy "materiais: administradores enviam" on storage.objects
  for insert to authenticated
  with check (bucket_id = 'materiais' and (select interno.e_admin()));
comment on policy "materiais: administradores enviam" on storage.objects is 'Só administradores enviam arquivos ao balde materiais.';

create policy "materiais: administradores substituem" on storage.objects
  for update to authenticated
  using (bucket_id = 'materiais' and (select interno.e_admin()))
  with check (bucket_id = 'materiais' and (select interno.e_admin()));
comment on policy "materiais: administradores substituem" on storage.objects is 'Só administradores substituem arquivos do balde materiais.';

create policy "materiais: administradores removem" on storage.objects
  for delete to authenticated
  using (bucket_id = 'materiais' and (select interno.e_admin()));
comment on policy "materiais: administradores removem" on storage.objects is 'Só administradores removem arquivos do balde materiais.';

-- atualizacoes: installers and the release manifest, public to read.
create policy "atualizacoes: todos leem" on storage.objects
  for select to anon, authenticated
  using (bucket_id = 'atualizacoes');
comment on policy "atualizacoes: todos leem" on storage.objects is 'Instaladores e latest.json são públicos, mesmo sem sessão.';

create policy "atualizacoes: administradores enviam" on storage.objects
  for insert to authenticated
  with check (bucket_id = 'atualizacoes' and (select interno.e_admin()));
comment on policy "atualizacoes: administradores enviam" on storage.objects is 'Só administradores publicam versões.';

create policy "atualizacoes: administradores substituem" on storage.objects
  for update to authenticated
  using (bucket_id = 'atualizacoes' and (select interno.e_admin()))
  with check (bucket_id = 'atualizacoes' and (select interno.e_admin()));
comment on policy "atualizacoes: administradores substituem" on storage.objects is 'Publicar de novo substitui instalador e latest.json; só administradores.';

create policy "atualizacoes: administradores removem" on storage.objects
  for delete to authenticated
  using (bucket_id = 'atualizacoes' and (select interno.e_admin()));
comment on policy "atualizacoes: administradores removem" on storage.objects is 'Só administradores removem arquivos de versões.';
