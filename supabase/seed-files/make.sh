#!/usr/bin/env bash
# Makes the demo files that the seed's materials and step pictures name:
#   supabase/seed-files/make.sh OUTDIR
# manifest.json beside this script lists, for each object, its bucket, its
# name in the bucket, the file made here and its content type. Everything is
# drawn locally (node for the PDFs, ImageMagick for pictures, ffmpeg for the
# video); only the complete circuit map is heavy, as real ones are.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:?uso: make.sh PASTA_DE_SAIDA}"
mkdir -p "$out"

# The real ImageMagick, not a wrapper that may stand before it on PATH.
IM=/usr/bin/convert
[ -x "$IM" ] || IM="$(command -v convert)"
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
FONTB=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
# no time stamps in the PNG files, so the same run makes the same bytes
PNGOPTS=(-define png:exclude-chunks=date,time +set date:create +set date:modify -strip)

node "$here/mapa-pdf.mjs" "$out/mapa-carga.pdf" "Mapa de carga — Galaxy A12" \
  "Entrada USB e proteção contra surto" "CI de carga e linha VBUS" "Bateria, NTC e VBAT"
node "$here/mapa-pdf.mjs" "$out/esquema-a12.pdf" "Esquema elétrico — Galaxy A12 (placa principal)" \
  "Alimentação: PMIC e linhas de tensão" "Processador e memória" "RF: antena e amplificador" \
  "Tela, touch e câmeras"
# The map technicians open most: a whole board, two sheets of dense drawing
# for each block, as heavy as the maps of real service manuals.
secoes=(
  "Índice e diagrama de blocos" "Alimentação: PMIC principal" "Alimentação: sub-PMIC e buck-boost"
  "Carga: conector USB-C e proteção" "Carga: CI de carga e VBUS" "Bateria: conector, NTC e gás gauge"
  "Processador: linhas de alimentação" "Processador: clock, reset e boot" "Memória: UFS" "Memória: LPDDR4X"
  "RF: transceptor" "RF: amplificador 4G" "RF: antena principal e diversidade" "Wi-Fi, Bluetooth e GPS" "NFC"
  "Tela: conector e backlight" "Touch: controlador e flex" "Câmera traseira principal" "Câmeras auxiliares"
  "Câmera frontal" "Áudio: codec e microfones" "Áudio: amplificador e alto-falante" "Vibração e botões"
  "Sensores: acelerômetro, giroscópio e proximidade" "Biometria" "SIM e cartão de memória"
  "Pontos de teste — lado A" "Pontos de teste — lado B"
)
folhas=()
for s in "${secoes[@]}"; do folhas+=("$s — folha 1" "$s — folha 2"); done
node "$here/mapa-pdf.mjs" --denso "$out/esquema-completo-a32.pdf" \
  "Esquema completo — Galaxy A32 (placa principal)" "${folhas[@]}"

# placa OUT TITLE SUBTITLE BG: a board seen from above, with parts and labels
placa() {
  local arquivo="$1" titulo="$2" sub="$3" fundo="$4"
  "$IM" -size 800x500 "xc:$fundo" \
    -fill '#0d5238' -stroke '#06301f' -strokewidth 4 -draw 'roundrectangle 40,70 760,470 24,24' \
    -stroke '#d9a441' -strokewidth 3 \
    -draw 'line 120,150 420,150' -draw 'line 420,150 420,330' -draw 'line 180,400 640,400' \
    -draw 'line 560,120 560,260' -draw 'line 300,230 700,230' -draw 'line 90,300 260,300' \
    -stroke none -fill '#1b1b1f' \
    -draw 'rectangle 140,180 260,280' -draw 'rectangle 470,280 590,380' -draw 'rectangle 600,110 690,190' \
    -fill '#8c7356' \
    -draw 'rectangle 300,120 330,135' -draw 'rectangle 350,300 372,312' -draw 'rectangle 660,320 690,334' \
    -draw 'rectangle 90,420 120,432' -draw 'rectangle 300,420 330,432' -draw 'rectangle 700,420 730,432' \
    -fill '#c0392b' -draw 'circle 205,330 213,330' -draw 'circle 530,420 538,420' \
    -fill '#c9ccd1' -draw 'rectangle 330,440 470,470' \
    -fill white -font "$FONT" -pointsize 14 \
    -annotate +160+200 'U1 PMIC' -annotate +480+300 'U2 CPU' -annotate +605+130 'U3 CARGA' \
    -annotate +218+335 'TP1' -annotate +543+425 'TP2' -annotate +350+462 'CONECTOR' \
    -fill '#1b1b1f' -font "$FONTB" -pointsize 26 -annotate +40+40 "$titulo" \
    -font "$FONT" -pointsize 15 -annotate +40+62 "$sub" \
    "${PNGOPTS[@]}" "$arquivo"
}

# detalhe OUT TITLE TEXT: a close-up with one part circled and a hint
detalhe() {
  local arquivo="$1" titulo="$2" texto="$3"
  "$IM" -size 640x420 'xc:#0f4c35' \
    -stroke '#d9a441' -strokewidth 4 -draw 'line 0,300 640,300' -draw 'line 320,60 320,420' \
    -stroke none -fill '#1b1b1f' -draw 'rectangle 230,150 410,260' \
    -fill '#8c7356' -draw 'rectangle 120,320 170,340' -draw 'rectangle 470,320 520,340' \
    -fill none -stroke '#ff4d3d' -strokewidth 5 -draw 'circle 320,205 320,110' \
    -stroke none -fill white -font "$FONTB" -pointsize 24 -annotate +20+40 "$titulo" \
    -font "$FONT" -pointsize 17 -annotate +20+400 "$texto" \
    "${PNGOPTS[@]}" "$arquivo"
}

placa "$out/conector-usb.png" 'Conector USB-C: pontos de medição' 'VBUS, CC1, CC2, D+ e D- com valores de referência' '#f4f1e8'
placa "$out/boardview-a12.png" 'Galaxy A12: vista da placa' 'Lado dos componentes, com os pontos de teste' '#eef2f5'
placa "$out/tmp-placa-pmic.png" 'Área do PMIC' 'Foto de referência: capacitores de desacoplamento' '#f5efe6'
"$IM" "$out/tmp-placa-pmic.png" -quality 82 -strip "$out/placa-pmic.jpg"
placa "$out/tmp-placa-moto-g9.png" 'Moto G9 Play: placa principal' 'Foto de referência do lado da bateria' '#f0f0f0'
"$IM" "$out/tmp-placa-moto-g9.png" -quality 82 -strip "$out/placa-moto-g9.jpg"
rm -f "$out"/tmp-*.png

detalhe "$out/passo-conector-carga.png" 'Conector de carga' 'Meça VBUS entre o pino e o GND: 5 V com o carregador'
detalhe "$out/passo-ntc-bateria.png" 'NTC da bateria' 'Resistência esperada perto de 10 kΩ a 25 °C'
detalhe "$out/passo-flex-tela.png" 'Conector do flex da tela' 'Confira pinos tortos e oxidação antes de medir'
detalhe "$out/passo-bandeja-sim.png" 'Leitor do chip (SIM)' 'Meça a continuidade de SIM_CLK, SIM_IO e SIM_RST'
detalhe "$out/tmp-passo-fonte-consumo.png" 'Fonte de bancada' 'Ligue com 4,0 V e limite de corrente em 1 A'
"$IM" "$out/tmp-passo-fonte-consumo.png" -quality 85 -strip "$out/passo-fonte-consumo.jpg"
rm -f "$out"/tmp-*.png

# A 4-second clip: a test pattern with a moving dial, like a bench meter.
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i 'testsrc2=size=480x270:rate=15:duration=4' \
  -f lavfi -i 'sine=frequency=440:duration=4' \
  -c:v libx264 -preset veryfast -crf 30 -pix_fmt yuv420p -threads 1 \
  -c:a aac -b:a 48k -shortest -movflags +faststart -map_metadata -1 \
  "$out/consumo-fonte.mp4"

# A one-minute bench lesson: long enough that playback outlives a short-lived address.
ffmpeg -nostdin -loglevel error -y \
  -f lavfi -i 'testsrc2=size=640x360:rate=24:duration=60' \
  -f lavfi -i 'sine=frequency=330:beep_factor=4:duration=60' \
  -c:v libx264 -preset veryfast -crf 28 -g 48 -pix_fmt yuv420p -threads 1 \
  -c:a aac -b:a 64k -shortest -movflags +faststart -map_metadata -1 \
  "$out/troca-conector-usb.mp4"

# every file the manifest names must now exist
node -e '
  const fs = require("fs"), path = require("path");
  const [manifesto, pasta] = process.argv.slice(1);
  const faltam = JSON.parse(fs.readFileSync(manifesto, "utf8"))
    .map((o) => o.file).filter((f) => !fs.existsSync(path.join(pasta, f)));
  if (faltam.length) { console.error("faltam arquivos: " + faltam.join(", ")); process.exit(1); }
' "$here/manifest.json" "$out"
