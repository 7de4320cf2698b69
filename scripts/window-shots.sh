#!/usr/bin/env bash
# Screenshots of the window under Xvfb (scripts/install-deps.sh --dev installs what it needs):
#   no-run.png    start-up on a schedule without an end row: the status bar says why no run
#   progress.png  a run of three winter days, the progress pane at the right of the status bar
#   reading.png   the same run with the pointer over the map: the reading in the message pane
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
# The example's day three times over: long enough a run to be looked at before it converges.
printf '0,2000,-5\n6,0,-2.5\n18,2000,-5\n30,0,-2.5\n42,2000,-5\n54,0,-2.5\n66,2000,-5\n72,999,999\n' \
  >"$work/trois-jours.txt"

# One session per picture set; HOME keeps the profile and the log out of the real home.
shoot() { # schedule, then pairs of: seconds to wait, xdotool pointer position or "-", file name
  local schedule=$1
  shift
  HOME="$work" XDG_RUNTIME_DIR="$work" "$program" --schedule "$schedule" &
  local pid=$!
  while [ $# -gt 0 ]; do
    sleep "$1"
    [ "$2" = "-" ] || xdotool mousemove $2
    sleep 0.3
    import -window root "$out/$3"
    shift 3
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

xdotool mousemove 1000 750 # away from the window
shoot "$work/sans-fin.txt" 2 - no-run.png
# The map is repainted every 2 s: each picture follows a repaint.
shoot "$work/trois-jours.txt" 2.5 - progress.png 1.9 "400 420" reading.png
echo "Pictures in $out"
