#!/bin/sh
# Orvane Dezi @VERSION@: instalador para Linux.
#
# Instala o aplicativo na pasta do usuário (sem sudo) e o abre:
#   sh Orvane-Dezi-instalador.exe
# O app atualizado roda este mesmo arquivo com /P /UPDATE /R /ARGS <argumentos>:
# sem perguntas, esperando o app antigo fechar e abrindo o novo no fim.
#
# What follows this script is a gzip'd tar of the application's files; the
# build writes its offset and SHA-256 below.
set -eu

VERSION='@VERSION@'
PAYLOAD_OFFSET=@OFFSET@
PAYLOAD_SHA256='@SHA256@'

passive=0 update=0 restart=0
while [ $# -gt 0 ]; do
  case "$1" in
    /P) passive=1 ;;
    /UPDATE) update=1 ;;
    /R) restart=1 ;;
    /ARGS) shift; break ;;
    *) ;;
  esac
  shift
done
# What remains in "$@" are the application's own arguments.

say() { [ "$passive" -eq 1 ] || printf '%s\n' "$*"; }
fail() {
  printf 'Orvane Dezi: %s\n' "$*" >&2
  exit 1
}

self=$0
data=${XDG_DATA_HOME:-${HOME:?a pasta do usuário (HOME) não está definida}/.local/share}
home_dir="$data/orvane-dezi"
launcher="$home_dir/current/orvane-dezi"

say "Instalando o Orvane Dezi $VERSION em $home_dir…"

# A damaged download must not replace a working installation.
got=$(tail -c +$((PAYLOAD_OFFSET + 1)) "$self" | sha256sum | cut -d' ' -f1)
[ "$got" = "$PAYLOAD_SHA256" ] || fail "o instalador está incompleto ou corrompido. Baixe-o de novo."

mkdir -p "$home_dir"
staging=$(mktemp -d "$home_dir/.instalando-XXXXXX")
trap 'rm -rf "$staging"' EXIT INT TERM
tail -c +$((PAYLOAD_OFFSET + 1)) "$self" | tar -xzf - -C "$staging" ||
  fail "não foi possível extrair os arquivos em $home_dir."

# Refuse before touching the installed version when the system lacks a library.
if command -v ldd >/dev/null 2>&1; then
  missing=$(ldd "$staging/orvane-dezi" 2>/dev/null | awk '/not found/ { print $1 }' | tr '\n' ' ')
  [ -z "$missing" ] ||
    fail "faltam bibliotecas do sistema: $missing. Instale o WebKitGTK 4.1 (no Debian ou Ubuntu: sudo apt install libwebkit2gtk-4.1-0) e rode o instalador de novo."
fi

# The old version keeps running from its own folder until it closes; the
# switch to the new one is a single rename of the "current" link.
rm -rf "$home_dir/$VERSION.antigo"
[ ! -e "$home_dir/$VERSION" ] || mv "$home_dir/$VERSION" "$home_dir/$VERSION.antigo"
mv "$staging" "$home_dir/$VERSION"
trap - EXIT INT TERM
ln -sfn "$VERSION" "$home_dir/.current-$$"
mv -T "$home_dir/.current-$$" "$home_dir/current"
for old in "$home_dir"/*; do
  [ "$old" = "$home_dir/$VERSION" ] || [ "$old" = "$home_dir/current" ] || rm -rf "$old"
done

mkdir -p "$HOME/.local/bin" "$data/applications" "$data/icons/hicolor/256x256/apps"
ln -sfn "$launcher" "$HOME/.local/bin/orvane-dezi"
cp "$home_dir/current/orvane-dezi.png" "$data/icons/hicolor/256x256/apps/orvane-dezi.png"
cat >"$data/applications/orvane-dezi.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Orvane Dezi
Comment=Estudo de reparo de placas de celular
Exec="$launcher"
Icon=orvane-dezi
Terminal=false
Categories=Education;
EOF

say "Pronto: o Orvane Dezi $VERSION está instalado. Ele fica no menu de aplicativos e em ~/.local/bin/orvane-dezi."

if [ "$update" -eq 1 ]; then
  # The downloaded installer is not needed any more.
  rm -f "$self"
  rmdir "$(dirname "$self")" 2>/dev/null || true
  # Let the old version finish closing: it ends right after starting this,
  # often before this shell has even begun (then the parent is someone else).
  parent=$PPID
  tries=0
  while case $(readlink "/proc/$parent/exe" 2>/dev/null) in */orvane-dezi*) true ;; *) false ;; esac &&
    [ "$(sed 's/.*) //' "/proc/$parent/stat" 2>/dev/null | cut -c1)" != Z ] && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
fi

if [ "$passive" -eq 0 ] || [ "$restart" -eq 1 ]; then
  if command -v setsid >/dev/null 2>&1; then
    setsid "$launcher" "$@" </dev/null >/dev/null 2>&1 &
  else
    nohup "$launcher" "$@" </dev/null >/dev/null 2>&1 &
  fi
fi
exit 0
