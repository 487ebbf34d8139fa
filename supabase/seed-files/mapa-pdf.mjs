// Draws a multi-page circuit map as a plain vector PDF (no dependencies):
//   node mapa-pdf.mjs [--denso] OUT.pdf "Título" "Página 1" "Página 2" ...
// Each page shows a board outline, parts, traces and test points, with the
// page's title. --denso draws what a real service map carries: hundreds of
// nets, footprints with their pads, vias and a label on every part, so the
// file weighs a few hundred KiB per page, as real ones do.
// Also a module: mapaPdf({ titulo, paginas, denso }) answers the bytes.
import { writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

// Standard fonts take WinAnsi text: Portuguese letters fit in Latin-1, and
// the dashes have WinAnsi codes of their own.
const latin1 = (s) => Buffer.from(s.replace(/\u2014/g, '\x97').replace(/\u2013/g, '\x96'), 'latin1');
const texto = (s) => '(' + s.replace(/[\\()]/g, (c) => '\\' + c) + ')';
const f = (n) => n.toFixed(1);

// A small deterministic generator so the file is the same on every run.
function gerador(semente) {
  return () => (semente = (semente * 1103515245 + 12345) % 2147483648) / 2147483648;
}

const W = 842, H = 595; // A4 landscape

function cabecalho(ops, titulo, nome, n, total) {
  ops.push('0.1 0.1 0.1 rg');
  ops.push(`BT /F2 18 Tf 40 560 Td ${texto(titulo)} Tj ET`);
  ops.push(`BT /F1 12 Tf 40 540 Td ${texto(nome)} Tj ET`);
  ops.push(`BT /F1 9 Tf 700 40 Td ${texto('Página ' + n + ' de ' + total)} Tj ET`);
  ops.push(`BT /F1 9 Tf 40 40 Td ${texto('Orvane Dezi · material de demonstração')} Tj ET`);
}

function paginaSimples(aleatorio, n, titulo, nome, total) {
  const ops = [];
  ops.push('0.97 0.97 0.94 rg 0 0 ' + W + ' ' + H + ' re f');
  // board
  ops.push('0.05 0.32 0.22 rg 0.02 0.2 0.12 RG 3 w 40 60 762 460 re B');
  // traces
  ops.push('0.85 0.65 0.2 RG 1.6 w');
  for (let i = 0; i < 40; i++) {
    const x = 60 + aleatorio() * 720, y = 80 + aleatorio() * 420;
    const x2 = Math.min(790, Math.max(52, x + (aleatorio() - 0.5) * 260));
    const y2 = Math.min(510, Math.max(72, y + (aleatorio() - 0.5) * 120));
    ops.push(`${f(x)} ${f(y)} m ${f(x2)} ${f(y)} l ${f(x2)} ${f(y2)} l S`);
  }
  // parts with designators
  const pecas = ['U', 'C', 'R', 'L', 'Q', 'D', 'F', 'J'];
  for (let i = 0; i < 26; i++) {
    const x = 70 + aleatorio() * 680, y = 90 + aleatorio() * 380;
    const grande = i % 7 === 0;
    const w = grande ? 70 : 14 + aleatorio() * 16, h = grande ? 70 : 8 + aleatorio() * 8;
    ops.push(grande ? '0.1 0.1 0.12 rg' : '0.55 0.45 0.35 rg');
    ops.push(`${f(x)} ${f(y)} ${f(w)} ${f(h)} re f`);
    const nomePeca = (grande ? 'U' : pecas[i % pecas.length]) + (n * 100 + i + 1);
    ops.push(`BT /F1 7 Tf 1 1 1 rg ${f(x)} ${f(y + h + 3)} Td ${texto(nomePeca)} Tj ET`);
  }
  // test points
  for (let i = 0; i < 8; i++) {
    const x = 90 + i * 88, y = 500;
    ops.push(`0.9 0.1 0.1 rg ${x} ${y} m ${x + 5} ${y} ${x + 8} ${y + 3} ${x + 8} ${y + 6} c ${x} ${y + 6} l f`);
    ops.push(`BT /F1 8 Tf 1 1 1 rg ${x - 4} ${y - 12} Td ${texto('TP' + (i + 1))} Tj ET`);
  }
  cabecalho(ops, titulo, nome, n, total);
  return ops.join('\n');
}

const REDES = ['VBAT', 'VBUS', 'VPH_PWR', 'VDD_1V8', 'VDD_1V2', 'VREG_L5', 'VREG_S4', 'GND', 'SCL', 'SDA',
  'MIPI_D0P', 'MIPI_D0N', 'MIPI_CLKP', 'PWR_KEY', 'RESET_N', 'CC1', 'CC2', 'USB_DP', 'USB_DM', 'NTC'];

// Traces in one layer colour, all stroked at once: the way service maps are
// exported, one long path per layer.
function camada(aleatorio, ops, cor, largura, quantas) {
  ops.push(`${cor} RG ${largura} w 1 J 1 j`);
  const segs = [];
  for (let i = 0; i < quantas; i++) {
    let x = 50 + aleatorio() * 740, y = 70 + aleatorio() * 440;
    segs.push(`${f(x)} ${f(y)} m`);
    const passos = 2 + Math.floor(aleatorio() * 5);
    for (let k = 0; k < passos; k++) {
      if (k % 2 === 0) x = Math.min(795, Math.max(45, x + (aleatorio() - 0.5) * 140));
      else y = Math.min(515, Math.max(65, y + (aleatorio() - 0.5) * 90));
      segs.push(`${f(x)} ${f(y)} l`);
    }
  }
  ops.push(segs.join(' ') + ' S');
}

function paginaDensa(aleatorio, n, titulo, nome, total) {
  const ops = [];
  ops.push('1 1 1 rg 0 0 ' + W + ' ' + H + ' re f');
  // silkscreen grid
  ops.push('0.9 0.92 0.9 RG 0.3 w');
  const grade = [];
  for (let x = 40; x <= 802; x += 12) grade.push(`${x} 60 m ${x} 520 l`);
  for (let y = 60; y <= 520; y += 12) grade.push(`40 ${y} m 802 ${y} l`);
  ops.push(grade.join(' ') + ' S');
  // board outline with its mounting holes
  ops.push('0.08 0.35 0.25 RG 2.5 w 40 60 762 460 re S');
  for (const [x, y] of [[52, 72], [790, 72], [52, 508], [790, 508]]) {
    ops.push(`${x - 5} ${y} m ${x - 5} ${y + 2.8} ${x - 2.8} ${y + 5} ${x} ${y + 5} c ` +
      `${x + 2.8} ${y + 5} ${x + 5} ${y + 2.8} ${x + 5} ${y} c ` +
      `${x + 5} ${y - 2.8} ${x + 2.8} ${y - 5} ${x} ${y - 5} c ` +
      `${x - 2.8} ${y - 5} ${x - 5} ${y - 2.8} ${x - 5} ${y} c S`);
  }
  // two copper layers
  camada(aleatorio, ops, '0.8 0.45 0.1', 0.9, 140);
  camada(aleatorio, ops, '0.15 0.35 0.8', 0.6, 140);
  // vias, all filled at once
  const vias = [];
  for (let i = 0; i < 150; i++) {
    const x = 50 + aleatorio() * 740, y = 70 + aleatorio() * 440;
    vias.push(`${f(x)} ${f(y)} 1.6 1.6 re`);
  }
  ops.push('0.35 0.35 0.35 rg ' + vias.join(' ') + ' f');
  // parts: bodies, pads and designators
  const pecas = ['C', 'R', 'L', 'Q', 'D', 'F', 'FB', 'TP'];
  const corpos = [], pads = [], rotulos = [];
  for (let i = 0; i < 240; i++) {
    const x = 55 + aleatorio() * 730, y = 75 + aleatorio() * 430;
    const ci = i % 24 === 0;
    const w = ci ? 36 + aleatorio() * 30 : 4 + aleatorio() * 5, h = ci ? 36 + aleatorio() * 30 : 2 + aleatorio() * 3;
    corpos.push(`${f(x)} ${f(y)} ${f(w)} ${f(h)} re`);
    if (ci) {
      for (let p = 0; p < 12; p++) {
        pads.push(`${f(x - 2)} ${f(y + 2 + (p * (h - 4)) / 12)} 1.6 1 re`);
        pads.push(`${f(x + w + 0.4)} ${f(y + 2 + (p * (h - 4)) / 12)} 1.6 1 re`);
      }
    } else {
      pads.push(`${f(x - 1)} ${f(y)} 1 ${f(h)} re ${f(x + w)} ${f(y)} 1 ${f(h)} re`);
    }
    const nomePeca = (ci ? 'U' : pecas[i % pecas.length]) + (n * 1000 + i + 1);
    const rede = REDES[Math.floor(aleatorio() * REDES.length)];
    rotulos.push(`1 0 0 1 ${f(x)} ${f(y + h + 1)} Tm ${texto(nomePeca)} Tj`);
    if (i % 4 === 0) rotulos.push(`1 0 0 1 ${f(x)} ${f(y - 3.5)} Tm ${texto(rede)} Tj`);
  }
  ops.push('0.12 0.12 0.14 rg ' + corpos.join(' ') + ' f');
  ops.push('0.75 0.62 0.3 rg ' + pads.join(' ') + ' f');
  ops.push('BT /F1 2.6 Tf 0.2 0.2 0.2 rg ' + rotulos.join(' ') + ' ET');
  cabecalho(ops, titulo, nome, n, total);
  return ops.join('\n');
}

/** The PDF's bytes: one A4 landscape page per name in `paginas`. */
export function mapaPdf({ titulo, paginas, denso = false }) {
  const aleatorio = gerador(7);
  const desenhar = denso ? paginaDensa : paginaSimples;
  // Objects: 1 catalog, 2 pages, 3 and 4 fonts, then a page and a content per page.
  const objetos = [];
  const kids = paginas.map((_, i) => `${5 + i * 2} 0 R`).join(' ');
  objetos[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objetos[2] = `<< /Type /Pages /Kids [${kids}] /Count ${paginas.length} >>`;
  objetos[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  objetos[4] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>';
  paginas.forEach((nome, i) => {
    const conteudo = latin1(desenhar(aleatorio, i + 1, titulo, nome, paginas.length));
    objetos[5 + i * 2] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${W} ${H}] ` +
      `/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents ${6 + i * 2} 0 R >>`;
    objetos[6 + i * 2] = Buffer.concat([
      latin1(`<< /Length ${conteudo.length} >>\nstream\n`), conteudo, latin1('\nendstream')]);
  });

  const partes = [latin1('%PDF-1.4\n%\xe2\xe3\xcf\xd3\n')];
  let tamanho = partes[0].length;
  const posicoes = [];
  for (let i = 1; i < objetos.length; i++) {
    posicoes[i] = tamanho;
    const corpo = Buffer.isBuffer(objetos[i]) ? objetos[i] : latin1(objetos[i]);
    const bloco = Buffer.concat([latin1(`${i} 0 obj\n`), corpo, latin1('\nendobj\n')]);
    partes.push(bloco);
    tamanho += bloco.length;
  }
  let xref = `xref\n0 ${objetos.length}\n0000000000 65535 f \n`;
  for (let i = 1; i < objetos.length; i++) xref += String(posicoes[i]).padStart(10, '0') + ' 00000 n \n';
  xref += `trailer\n<< /Size ${objetos.length} /Root 1 0 R >>\nstartxref\n${tamanho}\n%%EOF\n`;
  partes.push(latin1(xref));
  return Buffer.concat(partes);
}

if (process.argv[1] && import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  const denso = args[0] === '--denso';
  const [out, titulo, ...paginas] = denso ? args.slice(1) : args;
  if (!out || !titulo || paginas.length === 0) {
    console.error('uso: node mapa-pdf.mjs [--denso] SAIDA.pdf TITULO PAGINA...');
    process.exit(2);
  }
  writeFileSync(out, mapaPdf({ titulo, paginas, denso }));
}
