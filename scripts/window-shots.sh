#!/usr/bin/env bash
# Screenshots of the window under Xvfb (scripts/install-deps.sh --dev installs what it needs):
#   no-run.png    start-up on a schedule without an end row: the status bar says why no run
#   progress.png  a month's run, the progress pane at the right of the status bar
#   reading.png   the same run with the pointer over the map: the reading in the message pane
#   periodic.png  a month's run stopped with F5, then Calculs ... > Régime périodique: its notice
#   minimum.png   a month's run with the charts shown, the window at its smallest size
# Usage: scripts/window-shots.sh [OUTDIR] (out/shots by default), after a Release build.
set -euo pipefail

# Runs itself again inside a virtual X server.
if [ -z "${TEPIDOR_IN_XVFB:-}" ]; then
  TEPIDOR_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-out/shots}" && cd "${1:-out/shots}" && pwd)
program="$root/build/release/ui/tepidor"
[ -x "$program" ] || { echo "build first: make test (or cmake --build --preset release)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '0,2000,-5\n24,0,999\n' >"$work/sans-fin.txt"
# The example's day for a month: some ten seconds to converge, so that each picture of a run
# and each key press comes first.
for day in $(seq 0 29); do
  printf '%d,2000,-5\n%d,0,-2.5\n%d,2000,-5\n' $((24 * day)) $((24 * day + 6)) $((24 * day + 18))
done >"$work/mois.txt"
echo '720,999,999' >>"$work/mois.txt"
profile="$work/.config/Local AppWizard-Generated Applications/Tepidor.conf"

pid=
# Starts the window on a schedule; HOME keeps the profile and the log out of the real home.
start() {
  HOME="$work" XDG_RUNTIME_DIR="$work" "$program" --schedule "$1" &
  pid=$!
}
stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
# Waits (at most 60 s) for a shown window whose whole title is $1, and prints its id.
window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.2
  done
  echo "no window \"$1\"" >&2
  exit 1
}
# Keys go to the window that has the input focus; with no window manager, give it that.
keys() {
  local id=$1
  shift
  xdotool windowfocus --sync "$id"
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.2
  done
}
shot() { import -window root "$out/$1"; }
# Resizes a window to the smallest its size hints allow, as a window manager would.
smallest() {
  local size
  size=$(xprop -id "$1" WM_NORMAL_HINTS | sed -n 's/.*minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p')
  [ -n "$size" ] || { echo "the window gives no minimum size" >&2; exit 1; }
  # shellcheck disable=SC2086
  xdotool windowsize "$1" $size
}

xdotool mousemove 1000 750 # away from the window

start "$work/sans-fin.txt"
window "Tepido - Tepidor" >/dev/null
sleep 2
shot no-run.png
stop

# The map is repainted every 2 s: each picture follows a repaint.
start "$work/mois.txt"
window "Tepido - Tepidor" >/dev/null
sleep 2.5
shot progress.png
xdotool mousemove 400 420
sleep 2.2
shot reading.png
stop
xdotool mousemove 1000 750

# F5 stops the run; F10 opens the menu "Fichier", three to the right is "Calculs ..." with its
# first item lit, two below is "Régime périodique". Its notice is a box titled "Tepidor".
start "$work/mois.txt"
main=$(window "Tepido - Tepidor")
sleep 1
keys "$main" F5
keys "$main" F10 Right Right Right Down Down Return
window "Tepidor" >/dev/null
sleep 0.5
shot periodic.png
stop

mkdir -p "$(dirname "$profile")"
printf '[Affichage]\nGraphiques=true\n' >"$profile"
start "$work/mois.txt"
main=$(window "Tepido - Tepidor")
sleep 1
smallest "$main"
sleep 2.5
shot minimum.png
stop
echo "Pictures in $out"
