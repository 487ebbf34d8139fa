// Draws a multi-page circuit map as a plain vector PDF (no dependencies):
//   node mapa-pdf.mjs OUT.pdf "Título" "Página 1" "Página 2" ...
// Each page shows a board outline, parts, traces and test points, with the
// page's title; enough for the PDF reader's zoom and page navigation.
import { writeFileSync } from 'node:fs';

const [out, titulo, ...paginas] = process.argv.slice(2);
if (!out || !titulo || paginas.length === 0) {
  console.error('uso: node mapa-pdf.mjs SAIDA.pdf TITULO PAGINA...');
  process.exit(2);
}

// Standard fonts take WinAnsi text: Portuguese letters fit in Latin-1, and
// the dashes have WinAnsi codes of their own.
const latin1 = (s) => Buffer.from(s.replace(/\u2014/g, '\x97').replace(/\u2013/g, '\x96'), 'latin1');
const texto = (s) => '(' + s.replace(/[\\()]/g, (c) => '\\' + c) + ')';

// A small deterministic generator so the file is the same on every run.
let semente = 7;
const aleatorio = () => ((semente = (semente * 1103515245 + 12345) % 2147483648) / 2147483648);

function desenharPagina(n, nome) {
  const ops = [];
  const W = 842, H = 595; // A4 landscape
  ops.push('0.97 0.97 0.94 rg 0 0 ' + W + ' ' + H + ' re f');
  // board
  ops.push('0.05 0.32 0.22 rg 0.02 0.2 0.12 RG 3 w 40 60 762 460 re B');
  // traces
  ops.push('0.85 0.65 0.2 RG 1.6 w');
  for (let i = 0; i < 40; i++) {
    const x = 60 + aleatorio() * 720, y = 80 + aleatorio() * 420;
    const x2 = Math.min(790, Math.max(52, x + (aleatorio() - 0.5) * 260));
    const y2 = Math.min(510, Math.max(72, y + (aleatorio() - 0.5) * 120));
    ops.push(`${x.toFixed(1)} ${y.toFixed(1)} m ${x2.toFixed(1)} ${y.toFixed(1)} l ${x2.toFixed(1)} ${y2.toFixed(1)} l S`);
  }
  // parts with designators
  const pecas = ['U', 'C', 'R', 'L', 'Q', 'D', 'F', 'J'];
  for (let i = 0; i < 26; i++) {
    const x = 70 + aleatorio() * 680, y = 90 + aleatorio() * 380;
    const grande = i % 7 === 0;
    const w = grande ? 70 : 14 + aleatorio() * 16, h = grande ? 70 : 8 + aleatorio() * 8;
    ops.push(grande ? '0.1 0.1 0.12 rg' : '0.55 0.45 0.35 rg');
    ops.push(`${x.toFixed(1)} ${y.toFixed(1)} ${w.toFixed(1)} ${h.toFixed(1)} re f`);
    const nomePeca = (grande ? 'U' : pecas[i % pecas.length]) + (n * 100 + i + 1);
    ops.push(`BT /F1 7 Tf 1 1 1 rg ${x.toFixed(1)} ${(y + h + 3).toFixed(1)} Td ${texto(nomePeca)} Tj ET`);
  }
  // test points
  for (let i = 0; i < 8; i++) {
    const x = 90 + i * 88, y = 500;
    ops.push(`0.9 0.1 0.1 rg ${x} ${y} m ${x + 5} ${y} ${x + 8} ${y + 3} ${x + 8} ${y + 6} c ${x} ${y + 6} l f`);
    ops.push(`BT /F1 8 Tf 1 1 1 rg ${x - 4} ${y - 12} Td ${texto('TP' + (i + 1))} Tj ET`);
  }
  // title block
  ops.push('0.1 0.1 0.1 rg');
  ops.push(`BT /F2 18 Tf 40 560 Td ${texto(titulo)} Tj ET`);
  ops.push(`BT /F1 12 Tf 40 540 Td ${texto(nome)} Tj ET`);
  ops.push(`BT /F1 9 Tf 700 40 Td ${texto('Página ' + n + ' de ' + paginas.length)} Tj ET`);
  ops.push(`BT /F1 9 Tf 40 40 Td ${texto('Orvane Dezi · material de demonstração')} Tj ET`);
  return ops.join('\n');
}

// Objects: 1 catalog, 2 pages, 3 and 4 fonts, then a page and a content per page.
const objetos = [];
const kids = paginas.map((_, i) => `${5 + i * 2} 0 R`).join(' ');
objetos[1] = '<< /Type /Catalog /Pages 2 0 R >>';
objetos[2] = `<< /Type /Pages /Kids [${kids}] /Count ${paginas.length} >>`;
objetos[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
objetos[4] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>';
paginas.forEach((nome, i) => {
  const conteudo = latin1(desenharPagina(i + 1, nome));
  objetos[5 + i * 2] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 595] ` +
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
writeFileSync(out, Buffer.concat(partes));
