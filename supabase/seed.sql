-- Demo content: a small school for phone board repair, as `make run` shows it.
-- Loads in one step on a fresh database (after the migrations). The files that
-- arquivo_path and imagem_path name are made by seed-files/make.sh and listed
-- in seed-files/manifest.json.

-- People ------------------------------------------------------------------

insert into public.alunos (id, nome, email, status, motivo, origem, admin, criado_em) values
  ('e0000000-0000-4000-8000-000000000001', 'Renata Coordenação', 'admin@example.com', 'ativo', null, 'manual', true, now() - interval '120 days'),
  ('e0000000-0000-4000-8000-000000000002', 'Carlos Henrique Souza', 'aluno@example.com', 'ativo', null, 'venda', false, now() - interval '45 days'),
  ('e0000000-0000-4000-8000-000000000003', 'Marina Lopes', 'inativo@example.com', 'inativo', 'reembolso', 'venda', false, now() - interval '30 days'),
  ('e0000000-0000-4000-8000-000000000004', 'João Pereira', 'joao.pereira@example.com', 'ativo', null, 'venda', false, now() - interval '20 days'),
  ('e0000000-0000-4000-8000-000000000005', 'Fernanda Reis', 'fernanda.reis@example.com', 'ativo', null, 'importacao', false, now() - interval '12 days'),
  ('e0000000-0000-4000-8000-000000000006', 'Paulo Mendes', 'paulo.mendes@example.com', 'inativo', 'chargeback', 'importacao', false, now() - interval '9 days'),
  ('e0000000-0000-4000-8000-000000000007', null, 'assistencia.central@example.com', 'ativo', null, 'manual', false, now() - interval '2 days');

-- Home blocks -------------------------------------------------------------

insert into public.grupos_inicio (id, titulo, subtitulo, ordem) values
  ('diagnostico', 'Diagnóstico e inicialização', 'Do mais básico ao avançado', 1),
  ('setores', 'Setores do aparelho', 'Defeitos por setor da placa', 2),
  ('biblioteca', 'Biblioteca por marca', 'Filtre por marca e busque pelo modelo', 3),
  ('fundamentos', 'Fundamentos', 'Base teórica para estudo', 4);

-- Modules -----------------------------------------------------------------

insert into public.setores (id, slug, nome, descricao, icone, ordem, grupo, etiqueta, atalho) values
  ('a0000000-0000-4000-8000-000000000001', 'diagnostico-inicial-k3p9', 'Diagnóstico inicial',
   'Consumo na fonte, curto na linha principal e primeiros testes', 'meter', 1, 'diagnostico', 'Comece aqui', 'Não liga'),
  ('a0000000-0000-4000-8000-000000000002', 'inicializacao-e-boot-7qx2', 'Inicialização e boot',
   'Sequência de alimentação, PMIC, processador e memória', 'restart', 2, 'diagnostico', null, 'Reinicia sozinho'),
  ('a0000000-0000-4000-8000-000000000003', 'carga-e-bateria-m2d8', 'Carga e bateria',
   'Conector, CI de carga, VBUS, VBAT e NTC', 'bolt', 3, 'setores', 'Mais procurado', 'Não carrega'),
  ('a0000000-0000-4000-8000-000000000004', 'tela-e-touch-r5t1', 'Tela e touch',
   'Backlight, flex, conector da tela e controlador do touch', 'screen', 4, 'setores', null, 'Sem imagem'),
  ('a0000000-0000-4000-8000-000000000005', 'sinal-e-rede-v8n4', 'Sinal e rede',
   'Antena, amplificador de potência e leitor do chip', 'signal', 5, 'setores', null, 'Sem sinal'),
  ('a0000000-0000-4000-8000-000000000006', 'conector-e-usb-c6w0', 'Conector e USB',
   'Pinagem do USB-C, dados e proteção contra surto', 'usb', 6, 'setores', 'Novo', null),
  ('a0000000-0000-4000-8000-000000000007', 'esquemas-eletricos-h1z5', 'Esquemas elétricos',
   'Esquemas das placas mais comuns na bancada', 'map', 7, 'biblioteca', null, null),
  ('a0000000-0000-4000-8000-000000000008', 'fotos-de-placa-e-boardview-p4j7', 'Fotos de placa e boardview',
   'Fotos de referência com os pontos de teste', 'layers', 8, 'biblioteca', null, null),
  ('a0000000-0000-4000-8000-000000000009', 'eletronica-basica-w9e3', 'Eletrônica básica',
   'Componentes, leis básicas e uso do multímetro', 'book', 9, 'fundamentos', null, null),
  ('a0000000-0000-4000-8000-00000000000a', 'microsoldagem-b2s6', 'Microsoldagem',
   'Estação de retrabalho, fluxo, reballing e jumpers', 'chip', 10, 'fundamentos', 'Em gravação', null);

-- Guides ------------------------------------------------------------------

insert into public.guias (id, setor_id, titulo, defeito, significado, verificacoes, proximo_texto, proximo_guia_id, publicado, ordem) values
  ('b0000000-0000-4000-8000-000000000002', 'a0000000-0000-4000-8000-000000000003',
   'Carrega devagar ou para de carregar', 'Carga lenta, intermitente ou que para antes de 100%',
   'A carga começa, mas a corrente fica baixa ou cai depois de alguns minutos. Costuma ser mau contato, NTC fora do valor ou CI de carga limitando por temperatura.',
   '["Teste com outro cabo e outro carregador", "Veja se o aparelho esquenta perto do conector", "Confira a saúde da bateria no menu do sistema"]',
   null, null, true, 2),
  ('b0000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-000000000003',
   'Aparelho não carrega', 'Não carrega e não mostra o símbolo de carga',
   'O aparelho não reconhece o carregador: a tensão não chega ao CI de carga ou ele não libera a carga da bateria.',
   '["Limpe o conector com álcool isopropílico", "Teste com cabo e carregador que você sabe que funcionam", "Meça a corrente num medidor USB"]',
   'Se carrega, mas muito devagar, siga para o próximo guia.', 'b0000000-0000-4000-8000-000000000002', true, 1),
  ('b0000000-0000-4000-8000-000000000003', 'a0000000-0000-4000-8000-000000000003',
   'Bateria descarrega rápido', 'Consumo alto com a tela apagada',
   'Alguma linha consome corrente mesmo em repouso: um componente em fuga ou um processo preso no sistema.',
   '["Anote quanto a bateria cai em 1 hora com a tela apagada", "Teste com outra bateria em bom estado"]',
   null, null, true, 3),
  ('b0000000-0000-4000-8000-000000000005', 'a0000000-0000-4000-8000-000000000002',
   'Reinicia sozinho (boot loop)', 'Liga, mostra o logo e reinicia sem parar',
   'A inicialização começa e é interrompida: queda de tensão numa linha, memória com defeito ou sistema corrompido.',
   '["Tente entrar no modo de recuperação", "Teste com a bateria carregada ou direto na fonte"]',
   'Se o aparelho passa do logo, mas trava depois, veja o guia de travamento no logo.', 'b0000000-0000-4000-8000-000000000006', true, 1),
  ('b0000000-0000-4000-8000-000000000006', 'a0000000-0000-4000-8000-000000000002',
   'Liga e trava no logo', 'Fica parado no logo do fabricante',
   'O processador inicia, mas não termina de carregar o sistema: falha de leitura da memória ou sistema danificado.',
   '["Espere 10 minutos: algumas atualizações demoram", "Anote o consumo na fonte enquanto está no logo"]',
   null, null, true, 2),
  ('b0000000-0000-4000-8000-000000000004', 'a0000000-0000-4000-8000-000000000001',
   'Aparelho não liga', 'Não dá sinal de vida: sem vibração, sem logo',
   'Nada acontece ao apertar o botão: pode ser bateria, botão, curto numa linha principal ou falta de alimentação para o PMIC.',
   '["Carregue por 30 minutos antes de testar", "Teste o botão de ligar com o multímetro", "Veja se há sinais de oxidação"]',
   'Se o consumo na fonte sobe e o aparelho fica reiniciando, continue pelo guia de boot loop.', 'b0000000-0000-4000-8000-000000000005', true, 1),
  ('b0000000-0000-4000-8000-000000000007', 'a0000000-0000-4000-8000-000000000004',
   'Sem imagem com aparelho ligado', 'Liga, vibra e toca, mas a tela fica preta',
   'O aparelho funciona, mas a imagem não aparece: tela danificada, flex solto ou falta de alimentação do backlight.',
   '["Aponte uma lanterna para a tela: imagem fraca indica backlight", "Teste com uma tela que você sabe que funciona"]',
   null, null, true, 1),
  ('b0000000-0000-4000-8000-000000000008', 'a0000000-0000-4000-8000-000000000004',
   'Touch não funciona', 'A imagem aparece, mas o toque não responde',
   'O controlador do touch não recebe alimentação ou não conversa com o processador.',
   '["Reinicie o aparelho e teste de novo", "Teste com outra tela"]',
   null, null, true, 2),
  ('b0000000-0000-4000-8000-000000000009', 'a0000000-0000-4000-8000-000000000005',
   'Sem serviço ou sem sinal', 'Mostra "Sem serviço" mesmo com chip funcionando',
   'O aparelho não registra na rede: antena desconectada, amplificador de potência com defeito ou IMEI apagado.',
   '["Teste o chip em outro aparelho", "Confira o IMEI discando *#06#"]',
   'Se o aparelho nem reconhece o chip, vá para o próximo guia.', 'b0000000-0000-4000-8000-00000000000a', true, 1),
  ('b0000000-0000-4000-8000-00000000000a', 'a0000000-0000-4000-8000-000000000005',
   'Não reconhece o chip', 'Aviso "Insira o chip" com o chip no lugar',
   'O leitor do chip não recebe alimentação ou uma das linhas de dados está aberta.',
   '["Limpe os contatos do chip", "Teste com outro chip"]',
   null, null, true, 2),
  ('b0000000-0000-4000-8000-00000000000b', 'a0000000-0000-4000-8000-000000000006',
   'Não reconhece no computador', 'Carrega, mas não aparece no computador',
   'As linhas de dados D+ e D- do conector não chegam ao processador.',
   '["Troque o cabo por um de dados (alguns só carregam)"]',
   null, null, false, 1);

-- Steps -------------------------------------------------------------------

insert into public.guia_passos (id, guia_id, ordem, titulo, descricao, dica, imagem_path) values
  -- Aparelho não carrega
  ('c0000000-0000-4000-8000-000000000101', 'b0000000-0000-4000-8000-000000000001', 1, 'Inspecione o conector',
   'Com a lupa, procure sujeira, pinos tortos e sinais de oxidação no conector de carga.', 'Uma escova antiestática ajuda a tirar a sujeira sem entortar os pinos.', null),
  ('c0000000-0000-4000-8000-000000000102', 'b0000000-0000-4000-8000-000000000001', 2, 'Meça o VBUS no conector',
   'Com o carregador ligado, meça a tensão entre o pino VBUS e o GND. O esperado é perto de 5 V.', null, 'passos/conector-carga.png'),
  ('c0000000-0000-4000-8000-000000000103', 'b0000000-0000-4000-8000-000000000001', 3, 'Confira a proteção contra surto',
   'Meça o diodo de proteção na linha VBUS em escala de diodo. Em curto, ele derruba a tensão do carregador.', 'Se estiver em curto, retire o diodo e meça de novo antes de trocar.', null),
  ('c0000000-0000-4000-8000-000000000104', 'b0000000-0000-4000-8000-000000000001', 4, 'Meça a tensão na entrada do CI de carga',
   'Siga a linha VBUS no mapa de carga até o CI e confirme que os 5 V chegam até ele.', null, null),
  ('c0000000-0000-4000-8000-000000000105', 'b0000000-0000-4000-8000-000000000001', 5, 'Confira o NTC da bateria',
   'Com a bateria fora, meça a resistência do NTC. Fora do valor, o CI de carga bloqueia a carga.', 'Perto de 10 kΩ a 25 °C na maioria dos modelos.', 'passos/ntc-bateria.png'),
  ('c0000000-0000-4000-8000-000000000106', 'b0000000-0000-4000-8000-000000000001', 6, 'Troque o CI de carga',
   'Com as tensões certas na entrada e o NTC bom, o CI de carga é o suspeito. Troque com estação de retrabalho e fluxo.', null, null),
  -- Carrega devagar
  ('c0000000-0000-4000-8000-000000000201', 'b0000000-0000-4000-8000-000000000002', 1, 'Meça a corrente de carga',
   'Use um medidor USB entre o carregador e o cabo. Anote a corrente nos primeiros 5 minutos.', null, null),
  ('c0000000-0000-4000-8000-000000000202', 'b0000000-0000-4000-8000-000000000002', 2, 'Teste a carga rápida',
   'Com um carregador compatível, veja se a tensão sobe para 9 V. Se não sobe, confira as linhas CC1 e CC2.', null, null),
  ('c0000000-0000-4000-8000-000000000203', 'b0000000-0000-4000-8000-000000000002', 3, 'Verifique a temperatura',
   'Use a câmera térmica ou o dedo com cuidado: aquecimento perto do CI de carga indica limitação por temperatura.', null, null),
  ('c0000000-0000-4000-8000-000000000204', 'b0000000-0000-4000-8000-000000000002', 4, 'Confira a bateria',
   'Meça a tensão da bateria e compare a capacidade real com a nominal. Uma bateria gasta aceita pouca corrente.', null, null),
  ('c0000000-0000-4000-8000-000000000205', 'b0000000-0000-4000-8000-000000000002', 5, 'Refaça a solda do conector',
   'Se a corrente oscila ao mexer no cabo, refaça a solda dos pinos de VBUS e GND do conector.', 'Use fluxo novo e pouca temperatura para não deformar o plástico.', null),
  -- Bateria descarrega rápido
  ('c0000000-0000-4000-8000-000000000301', 'b0000000-0000-4000-8000-000000000003', 1, 'Meça o consumo desligado',
   'Na fonte, com o aparelho desligado, o consumo deve ficar perto de zero.', null, null),
  ('c0000000-0000-4000-8000-000000000302', 'b0000000-0000-4000-8000-000000000003', 2, 'Meça o consumo em repouso',
   'Ligado e com a tela apagada, o consumo deve cair para poucos miliampères depois de alguns minutos.', null, null),
  ('c0000000-0000-4000-8000-000000000303', 'b0000000-0000-4000-8000-000000000003', 3, 'Procure o componente quente',
   'Injete uma tensão baixa na linha suspeita e procure o ponto que esquenta com a câmera térmica ou com álcool.', 'Comece com 1 V e corrente limitada.', null),
  ('c0000000-0000-4000-8000-000000000304', 'b0000000-0000-4000-8000-000000000003', 4, 'Troque o componente em fuga',
   'Retire o capacitor ou o CI que esquentou e meça a linha de novo antes de colocar outro.', null, null),
  ('c0000000-0000-4000-8000-000000000305', 'b0000000-0000-4000-8000-000000000003', 5, 'Teste por uma noite',
   'Deixe o aparelho carregado e em repouso por 8 horas. A queda deve ficar abaixo de 5%.', null, null),
  -- Aparelho não liga
  ('c0000000-0000-4000-8000-000000000401', 'b0000000-0000-4000-8000-000000000004', 1, 'Meça a bateria',
   'Meça a tensão da bateria fora do aparelho. Abaixo de 3,4 V, carregue antes de seguir.', null, null),
  ('c0000000-0000-4000-8000-000000000402', 'b0000000-0000-4000-8000-000000000004', 2, 'Ligue na fonte de bancada',
   'Alimente pelo conector da bateria com 4,0 V e limite de corrente em 1 A. Observe o consumo ao apertar o botão.', 'Consumo alto sem apertar o botão indica curto na linha principal.', 'passos/fonte-consumo.jpg'),
  ('c0000000-0000-4000-8000-000000000403', 'b0000000-0000-4000-8000-000000000004', 3, 'Teste o botão de ligar',
   'Em escala de continuidade, o botão deve fechar ao ser apertado e abrir ao ser solto.', null, null),
  ('c0000000-0000-4000-8000-000000000404', 'b0000000-0000-4000-8000-000000000004', 4, 'Procure curto na linha VBAT',
   'Meça a resistência da linha VBAT para o GND. Perto de zero, há um componente em curto.', null, null),
  ('c0000000-0000-4000-8000-000000000405', 'b0000000-0000-4000-8000-000000000004', 5, 'Ache o componente em curto',
   'Injete tensão baixa na linha em curto e procure o componente que esquenta.', 'Álcool isopropílico evapora primeiro em cima do componente quente.', null),
  ('c0000000-0000-4000-8000-000000000406', 'b0000000-0000-4000-8000-000000000004', 6, 'Confira as tensões do PMIC',
   'Sem curto, meça as saídas do PMIC ao apertar o botão. Compare com o esquema do modelo.', null, null),
  ('c0000000-0000-4000-8000-000000000407', 'b0000000-0000-4000-8000-000000000004', 7, 'Teste o cristal de clock',
   'Com o osciloscópio, confirme a oscilação do cristal principal. Sem clock, o processador não inicia.', null, null),
  -- Boot loop
  ('c0000000-0000-4000-8000-000000000501', 'b0000000-0000-4000-8000-000000000005', 1, 'Observe o consumo na fonte',
   'Anote como o consumo sobe e cai a cada reinício. Queda sempre no mesmo ponto indica uma linha específica.', null, null),
  ('c0000000-0000-4000-8000-000000000502', 'b0000000-0000-4000-8000-000000000005', 2, 'Teste sem os periféricos',
   'Desconecte câmeras, sensores e flex extras e ligue de novo. Um periférico em curto pode causar o reinício.', null, null),
  ('c0000000-0000-4000-8000-000000000503', 'b0000000-0000-4000-8000-000000000005', 3, 'Entre no modo de recuperação',
   'Se o modo de recuperação abre, o problema tende a ser de sistema, não de placa.', null, null),
  ('c0000000-0000-4000-8000-000000000504', 'b0000000-0000-4000-8000-000000000005', 4, 'Meça as linhas da memória',
   'Confira as tensões de alimentação da memória durante o boot.', null, null),
  ('c0000000-0000-4000-8000-000000000505', 'b0000000-0000-4000-8000-000000000005', 5, 'Reinstale o sistema',
   'Com a placa em ordem, reinstale o sistema com a ferramenta do fabricante.', 'Avise o cliente: os dados serão apagados.', null),
  ('c0000000-0000-4000-8000-000000000506', 'b0000000-0000-4000-8000-000000000005', 6, 'Faça o reballing do processador',
   'Se nada resolver e o aparelho sofreu queda, a solda do processador pode estar trincada.', null, null),
  -- Trava no logo
  ('c0000000-0000-4000-8000-000000000601', 'b0000000-0000-4000-8000-000000000006', 1, 'Espere e observe',
   'Deixe o aparelho no logo por 10 minutos e veja se o consumo varia.', null, null),
  ('c0000000-0000-4000-8000-000000000602', 'b0000000-0000-4000-8000-000000000006', 2, 'Limpe o cache pelo modo de recuperação',
   'Apague a partição de cache. Não apaga os dados do cliente.', null, null),
  ('c0000000-0000-4000-8000-000000000603', 'b0000000-0000-4000-8000-000000000006', 3, 'Confira a memória',
   'Meça as linhas de alimentação da memória e procure aquecimento anormal nela.', null, null),
  ('c0000000-0000-4000-8000-000000000604', 'b0000000-0000-4000-8000-000000000006', 4, 'Reinstale o sistema',
   'Use a ferramenta do fabricante com o arquivo do modelo exato.', null, null),
  ('c0000000-0000-4000-8000-000000000605', 'b0000000-0000-4000-8000-000000000006', 5, 'Troque a memória',
   'Com o sistema instalado e o travamento continuando, a memória é a principal suspeita.', null, null),
  -- Sem imagem
  ('c0000000-0000-4000-8000-000000000701', 'b0000000-0000-4000-8000-000000000007', 1, 'Teste com a lanterna',
   'Com o aparelho ligado, aponte uma lanterna para a tela. Se aparece imagem fraca, o problema é o backlight.', null, null),
  ('c0000000-0000-4000-8000-000000000702', 'b0000000-0000-4000-8000-000000000007', 2, 'Teste outra tela',
   'Conecte uma tela que você sabe que funciona, sem montar, só para teste.', null, null),
  ('c0000000-0000-4000-8000-000000000703', 'b0000000-0000-4000-8000-000000000007', 3, 'Inspecione o conector do flex',
   'Procure pinos tortos, sujeira e oxidação no conector da tela na placa.', null, 'passos/flex-tela.png'),
  ('c0000000-0000-4000-8000-000000000704', 'b0000000-0000-4000-8000-000000000007', 4, 'Meça as tensões da tela',
   'Confira as tensões de alimentação da tela no conector com o aparelho ligado.', null, null),
  ('c0000000-0000-4000-8000-000000000705', 'b0000000-0000-4000-8000-000000000007', 5, 'Meça o circuito do backlight',
   'Meça a saída do CI de backlight e a bobina ligada a ele.', 'A tensão do backlight pode passar de 20 V: cuidado com a ponta de prova.', null),
  ('c0000000-0000-4000-8000-000000000706', 'b0000000-0000-4000-8000-000000000007', 6, 'Troque o filtro da linha da tela',
   'Filtros de linha abertos cortam a alimentação. Meça a continuidade de cada um.', null, null),
  -- Touch
  ('c0000000-0000-4000-8000-000000000801', 'b0000000-0000-4000-8000-000000000008', 1, 'Reinicie e teste',
   'Reinicie o aparelho e teste o touch na tela de bloqueio.', null, null),
  ('c0000000-0000-4000-8000-000000000802', 'b0000000-0000-4000-8000-000000000008', 2, 'Teste outra tela',
   'Muitas telas têm o controlador do touch no próprio flex.', null, null),
  ('c0000000-0000-4000-8000-000000000803', 'b0000000-0000-4000-8000-000000000008', 3, 'Meça a alimentação do touch',
   'Confira a tensão do controlador do touch no conector.', null, null),
  ('c0000000-0000-4000-8000-000000000804', 'b0000000-0000-4000-8000-000000000008', 4, 'Confira as linhas de dados',
   'Meça as linhas de comunicação do touch em escala de diodo e compare com uma placa boa.', null, null),
  -- Sem serviço
  ('c0000000-0000-4000-8000-000000000901', 'b0000000-0000-4000-8000-000000000009', 1, 'Confira o IMEI',
   'Disque *#06#. IMEI em branco ou zerado indica problema de software ou de memória.', null, null),
  ('c0000000-0000-4000-8000-000000000902', 'b0000000-0000-4000-8000-000000000009', 2, 'Confira os cabos de antena',
   'Veja se os cabos coaxiais estão encaixados e sem cortes.', null, null),
  ('c0000000-0000-4000-8000-000000000903', 'b0000000-0000-4000-8000-000000000009', 3, 'Meça o amplificador de potência',
   'Confira a alimentação do amplificador de potência durante uma chamada.', null, null),
  ('c0000000-0000-4000-8000-000000000904', 'b0000000-0000-4000-8000-000000000009', 4, 'Procure aquecimento na área de RF',
   'Com a fonte, veja se algum componente da área de RF esquenta sozinho.', null, null),
  ('c0000000-0000-4000-8000-000000000905', 'b0000000-0000-4000-8000-000000000009', 5, 'Troque o amplificador',
   'Com a alimentação certa e sem sinal, troque o amplificador de potência.', null, null),
  -- Não reconhece o chip
  ('c0000000-0000-4000-8000-000000000a01', 'b0000000-0000-4000-8000-00000000000a', 1, 'Limpe o leitor',
   'Limpe os contatos do leitor com álcool isopropílico e confira se nenhum está afundado.', null, null),
  ('c0000000-0000-4000-8000-000000000a02', 'b0000000-0000-4000-8000-00000000000a', 2, 'Meça as linhas do chip',
   'Com o chip fora, meça SIM_CLK, SIM_IO e SIM_RST em escala de diodo.', null, 'passos/bandeja-sim.png'),
  ('c0000000-0000-4000-8000-000000000a03', 'b0000000-0000-4000-8000-00000000000a', 3, 'Confira a alimentação do chip',
   'Ao ligar o aparelho, a linha de alimentação do chip deve pulsar por alguns segundos.', null, null),
  ('c0000000-0000-4000-8000-000000000a04', 'b0000000-0000-4000-8000-00000000000a', 4, 'Troque o leitor',
   'Com as linhas boas e sem reconhecimento, troque o leitor do chip.', null, null),
  -- Não reconhece no computador (rascunho)
  ('c0000000-0000-4000-8000-000000000b01', 'b0000000-0000-4000-8000-00000000000b', 1, 'Teste outro cabo',
   'Use um cabo de dados que você sabe que funciona.', null, null),
  ('c0000000-0000-4000-8000-000000000b02', 'b0000000-0000-4000-8000-00000000000b', 2, 'Meça D+ e D-',
   'Em escala de diodo, compare D+ e D- com os valores de uma placa boa.', null, null),
  ('c0000000-0000-4000-8000-000000000b03', 'b0000000-0000-4000-8000-00000000000b', 3, 'Confira os filtros de dados',
   'Meça a continuidade dos filtros entre o conector e o processador.', null, null),
  ('c0000000-0000-4000-8000-000000000b04', 'b0000000-0000-4000-8000-00000000000b', 4, 'Refaça a solda do conector',
   'Refaça a solda dos pinos de dados do conector USB-C.', null, null);

-- Materials ---------------------------------------------------------------

insert into public.materiais (id, setor_id, titulo, descricao, tipo, secao, link_url, arquivo_path, tamanho_bytes, ordem, publicado, criado_em) values
  ('d0000000-0000-4000-8000-000000000001', 'a0000000-0000-4000-8000-000000000001', 'Medindo consumo na fonte de bancada',
   'Como ligar o aparelho na fonte e ler o consumo ao apertar o botão.', 'video', 'Vídeos', null,
   'a0000000-0000-4000-8000-000000000001/ffc9c228-387e-4bd5-9ca9-7ed42c605ff6.mp4', 111590, 0, true, now() - interval '40 days'),
  ('d0000000-0000-4000-8000-000000000002', 'a0000000-0000-4000-8000-000000000001', 'Multímetro: escalas e cuidados',
   null, 'link', 'Leitura', 'https://pt.wikipedia.org/wiki/Mult%C3%ADmetro', null, null, 1, true, now() - interval '40 days'),
  ('d0000000-0000-4000-8000-000000000003', 'a0000000-0000-4000-8000-000000000002', 'Foto de referência: área do PMIC',
   'Capacitores de desacoplamento ao redor do PMIC.', 'imagem', null, null,
   'a0000000-0000-4000-8000-000000000002/0e50f26d-8f81-43ec-a41a-9192b7297def.jpg', 27240, 0, true, now() - interval '38 days'),
  ('d0000000-0000-4000-8000-000000000004', 'a0000000-0000-4000-8000-000000000002', 'Circuito de gerenciamento de energia (PMIC)',
   'Leitura de apoio sobre o que o PMIC faz na inicialização.', 'link', null,
   'https://en.wikipedia.org/wiki/Power_management_integrated_circuit', null, null, 1, true, now() - interval '38 days'),
  ('d0000000-0000-4000-8000-000000000005', 'a0000000-0000-4000-8000-000000000003', 'Mapa de carga — Galaxy A12',
   'Entrada USB, CI de carga, bateria e NTC, em três páginas.', 'pdf', 'Esquemas', null,
   'a0000000-0000-4000-8000-000000000003/c66256e3-1479-43d3-a3fe-83d1f43fe666.pdf', 17302, 0, true, now() - interval '35 days'),
  ('d0000000-0000-4000-8000-000000000006', 'a0000000-0000-4000-8000-000000000003', 'Lei de Ohm: revisão rápida',
   null, 'link', 'Leitura', 'https://pt.wikipedia.org/wiki/Lei_de_Ohm', null, null, 1, true, now() - interval '35 days'),
  ('d0000000-0000-4000-8000-000000000007', 'a0000000-0000-4000-8000-000000000003', 'Lista de CIs de carga por modelo',
   'Rascunho: ainda faltam os modelos de 2024.', 'link', 'Leitura', 'https://pt.wikipedia.org/wiki/Circuito_integrado', null, null, 2, false, now() - interval '3 days'),
  ('d0000000-0000-4000-8000-000000000008', 'a0000000-0000-4000-8000-000000000004', 'Troca de frontal passo a passo',
   'Em edição.', 'video', null, null,
   'a0000000-0000-4000-8000-000000000004/ddc77d1c-fb90-447e-8a8e-b30a9ed23a57.mp4', 111590, 0, false, now() - interval '2 days'),
  ('d0000000-0000-4000-8000-000000000009', 'a0000000-0000-4000-8000-000000000004', 'Como funciona uma tela sensível ao toque',
   null, 'link', null, 'https://pt.wikipedia.org/wiki/Tela_sens%C3%ADvel_ao_toque', null, null, 1, true, now() - interval '30 days'),
  ('d0000000-0000-4000-8000-000000000010', 'a0000000-0000-4000-8000-000000000005', 'Telefonia móvel: bandas e gerações',
   null, 'link', null, 'https://pt.wikipedia.org/wiki/Telefonia_m%C3%B3vel', null, null, 0, true, now() - interval '28 days'),
  ('d0000000-0000-4000-8000-000000000011', 'a0000000-0000-4000-8000-000000000006', 'Conector USB-C: pontos de medição',
   'VBUS, CC1, CC2, D+ e D- com valores de referência.', 'imagem', null, null,
   'a0000000-0000-4000-8000-000000000006/dbcd710e-8821-461c-a970-d01cf7ad323e.png', 41709, 0, true, now() - interval '25 days'),
  ('d0000000-0000-4000-8000-000000000012', 'a0000000-0000-4000-8000-000000000007', 'Galaxy A12 — esquema da placa principal',
   'Alimentação, processador, RF e tela, em quatro páginas.', 'pdf', 'Samsung', null,
   'a0000000-0000-4000-8000-000000000007/8f5b0d0c-45cd-447b-a895-4405dee16863.pdf', 23015, 0, true, now() - interval '22 days'),
  ('d0000000-0000-4000-8000-000000000013', 'a0000000-0000-4000-8000-000000000007', 'Moto G9 Play — guia de desmontagem',
   null, 'link', 'Motorola', 'https://www.ifixit.com/Device/Motorola_Moto_G9_Play', null, null, 1, true, now() - interval '22 days'),
  ('d0000000-0000-4000-8000-000000000014', 'a0000000-0000-4000-8000-000000000007', 'Redmi Note 8 — suporte do fabricante',
   null, 'link', 'Xiaomi', 'https://www.mi.com/global/support/', null, null, 2, true, now() - interval '22 days'),
  ('d0000000-0000-4000-8000-000000000015', 'a0000000-0000-4000-8000-000000000008', 'Galaxy A12 — vista da placa',
   'Lado dos componentes, com os pontos de teste.', 'imagem', 'Samsung', null,
   'a0000000-0000-4000-8000-000000000008/0784d86a-78c8-4af0-a863-7e38855f8b9e.png', 36720, 0, true, now() - interval '20 days'),
  ('d0000000-0000-4000-8000-000000000016', 'a0000000-0000-4000-8000-000000000008', 'Moto G9 Play — placa principal',
   'Foto de referência do lado da bateria.', 'imagem', 'Motorola', null,
   'a0000000-0000-4000-8000-000000000008/e5577a1b-2c72-41bb-bb4e-4992882ceac8.jpg', 28056, 1, true, now() - interval '20 days'),
  ('d0000000-0000-4000-8000-000000000017', 'a0000000-0000-4000-8000-000000000009', 'Diodo: funcionamento e teste',
   null, 'link', 'Componentes', 'https://pt.wikipedia.org/wiki/D%C3%ADodo', null, null, 0, true, now() - interval '18 days'),
  ('d0000000-0000-4000-8000-000000000018', 'a0000000-0000-4000-8000-000000000009', 'Capacitor: tipos e leitura',
   null, 'link', 'Componentes', 'https://pt.wikipedia.org/wiki/Capacitor', null, null, 1, true, now() - interval '18 days'),
  ('d0000000-0000-4000-8000-000000000019', 'a0000000-0000-4000-8000-000000000009', 'Multímetro na prática',
   'Continuidade, escala de diodo e medição de tensão.', 'link', 'Medições', 'https://pt.wikipedia.org/wiki/Mult%C3%ADmetro', null, null, 2, true, now() - interval '18 days');

-- Materials for the viewers: a complete circuit map as heavy as real ones
-- (56 pages of dense drawing) and a lesson video a minute long.
insert into public.materiais (id, setor_id, titulo, descricao, tipo, secao, link_url, arquivo_path, tamanho_bytes, ordem, publicado, criado_em) values
  ('d0000000-0000-4000-8000-000000000101', 'a0000000-0000-4000-8000-000000000007', 'Galaxy A32 — esquema completo da placa',
   'Alimentação, carga, processador, memória, RF, tela, câmeras, áudio e pontos de teste, em 56 páginas.', 'pdf', 'Samsung', null,
   'a0000000-0000-4000-8000-000000000007/3f0a6c2e-9b1d-4e57-8a42-6d1c0b7e9f21.pdf', 3166080, 3, true, now() - interval '15 days'),
  ('d0000000-0000-4000-8000-000000000102', 'a0000000-0000-4000-8000-000000000006', 'Troca do conector USB-C',
   'Da remoção do conector antigo ao teste de VBUS com o carregador.', 'video', null, null,
   'a0000000-0000-4000-8000-000000000006/7b2e4d90-1c3a-4f68-9e05-2a8d6f4c1b37.mp4', 3633594, 1, true, now() - interval '12 days');

-- The demo student's progress, so "Continuar de onde parou" and the history
-- have something to show.
insert into public.historico (aluno_id, guia_id, visto_em) values
  ('e0000000-0000-4000-8000-000000000002', 'b0000000-0000-4000-8000-000000000001', now() - interval '2 hours'),
  ('e0000000-0000-4000-8000-000000000002', 'b0000000-0000-4000-8000-000000000004', now() - interval '1 day'),
  ('e0000000-0000-4000-8000-000000000002', 'b0000000-0000-4000-8000-000000000007', now() - interval '3 days');

insert into public.progresso (aluno_id, passo_id) values
  ('e0000000-0000-4000-8000-000000000002', 'c0000000-0000-4000-8000-000000000101'),
  ('e0000000-0000-4000-8000-000000000002', 'c0000000-0000-4000-8000-000000000102'),
  ('e0000000-0000-4000-8000-000000000002', 'c0000000-0000-4000-8000-000000000401'),
  ('e0000000-0000-4000-8000-000000000002', 'c0000000-0000-4000-8000-000000000402'),
  ('e0000000-0000-4000-8000-000000000002', 'c0000000-0000-4000-8000-000000000403'),
  ('e0000000-0000-4000-8000-000000000002', 'c0000000-0000-4000-8000-000000000404'),
  ('e0000000-0000-4000-8000-000000000002', 'c0000000-0000-4000-8000-000000000405'),
  ('e0000000-0000-4000-8000-000000000002', 'c0000000-0000-4000-8000-000000000406'),
  ('e0000000-0000-4000-8000-000000000002', 'c0000000-0000-4000-8000-000000000407');

-- Study states ------------------------------------------------------------
-- What else a student meets: a module of no home block (listed under "Outros
-- módulos"), a guide whose steps are not written yet, a library module with
-- enough schematics for its filter box, and drafts that students never see
-- (one in a module that has nothing published).

insert into public.setores (id, slug, nome, descricao, icone, ordem, grupo, etiqueta, atalho) values
  ('a0000000-0000-4000-8000-00000000000b', 'ferramentas-da-bancada-t3k8', 'Ferramentas da bancada',
   'Estação de solda, fonte, microscópio e câmera térmica', 'gauge', 11, null, null, null);

insert into public.guias (id, setor_id, titulo, defeito, significado, verificacoes, proximo_texto, proximo_guia_id, publicado, ordem) values
  ('b0000000-0000-4000-8000-00000000000c', 'a0000000-0000-4000-8000-000000000006',
   'Conector com mau contato', 'Só carrega com o cabo numa certa posição',
   'Os pinos do conector perderam a pressão ou a solda trincou com o uso. Os passos deste guia estão em gravação.',
   '["Teste com outro cabo", "Veja se o cabo fica firme no conector", "Procure sujeira no fundo do conector"]',
   'Enquanto os passos não chegam, siga o guia de quando o aparelho não carrega.', 'b0000000-0000-4000-8000-000000000001', true, 2);

insert into public.materiais (id, setor_id, titulo, descricao, tipo, secao, link_url, arquivo_path, tamanho_bytes, ordem, publicado, criado_em) values
  ('d0000000-0000-4000-8000-000000000020', 'a0000000-0000-4000-8000-000000000007', 'Galaxy A03s — suporte do fabricante',
   null, 'link', 'Samsung', 'https://www.samsung.com/br/support/', null, null, 4, true, now() - interval '14 days'),
  ('d0000000-0000-4000-8000-000000000021', 'a0000000-0000-4000-8000-000000000007', 'Galaxy A52 — manuais e peças',
   null, 'link', 'Samsung', 'https://www.samsung.com/br/support/mobile-devices/', null, null, 5, true, now() - interval '14 days'),
  ('d0000000-0000-4000-8000-000000000022', 'a0000000-0000-4000-8000-000000000007', 'Moto E7 — suporte do fabricante',
   null, 'link', 'Motorola', 'https://en-us.support.motorola.com/', null, null, 6, true, now() - interval '13 days'),
  ('d0000000-0000-4000-8000-000000000023', 'a0000000-0000-4000-8000-000000000007', 'Moto G22 — peças e reparo',
   null, 'link', 'Motorola', 'https://www.motorola.com.br/', null, null, 7, true, now() - interval '13 days'),
  ('d0000000-0000-4000-8000-000000000024', 'a0000000-0000-4000-8000-000000000007', 'Redmi 9A — suporte do fabricante',
   null, 'link', 'Xiaomi', 'https://www.mi.com/br/support/', null, null, 8, true, now() - interval '12 days'),
  ('d0000000-0000-4000-8000-000000000025', 'a0000000-0000-4000-8000-000000000007', 'LG K62 — manuais e peças',
   'Manuais de serviço e peças do fabricante.', 'link', 'LG', 'https://www.lg.com/br/suporte/', null, null, 9, true, now() - interval '12 days'),
  ('d0000000-0000-4000-8000-000000000026', 'a0000000-0000-4000-8000-000000000007', 'Poco X3 — esquema da placa',
   'Rascunho: falta a página da RF.', 'link', 'Xiaomi', 'https://www.mi.com/global/support/', null, null, 10, false, now() - interval '2 days'),
  ('d0000000-0000-4000-8000-000000000027', 'a0000000-0000-4000-8000-00000000000a', 'Reballing do processador',
   'Rascunho: a aula ainda está em gravação.', 'link', null, 'https://pt.wikipedia.org/wiki/Ball_grid_array', null, null, 0, false, now() - interval '1 day'),
  ('d0000000-0000-4000-8000-000000000028', 'a0000000-0000-4000-8000-00000000000b', 'Câmera térmica: lendo a imagem',
   'O que as cores mostram e como achar o componente que esquenta.', 'link', null, 'https://pt.wikipedia.org/wiki/Termografia', null, null, 0, true, now() - interval '10 days');
