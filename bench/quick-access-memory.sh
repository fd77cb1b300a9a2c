#!/usr/bin/env bash
# Resident memory of a running framelux over many full-screen captures with
# their Quick Access thumbnails left shown, then with every thumbnail closed.
#   bench/quick-access-memory.sh [path/to/framelux] [captures]
# Runs on a private Xvfb display (1920 x 1080) with a throw-away HOME.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${FRAMELUX_BENCH_INNER:-}" ]; then
  FRAMELUX_BENCH_INNER=1 exec "$root/scripts/with-display" --new "$0" "$@"
fi
app="${1:-$root/build/bin/framelux}"
n="${2:-30}"
export HOME="$(mktemp -d "${TMPDIR:-/tmp}/framelux-bench-XXXXXX")"
export XDG_RUNTIME_DIR="$HOME/run" XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/Framelux"; chmod 700 "$XDG_RUNTIME_DIR"
echo '{"onboarded": true}' >"$XDG_CONFIG_HOME/Framelux/Framelux.json"
history="$XDG_DATA_HOME/Framelux/History"
"$app" --background >"$HOME/app.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -rf "$HOME"' EXIT
rss() { awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$pid/status"; }
count() { ls "$history" 2>/dev/null | grep -c '\.png$' || true; }
sleep 3
xdotool mousemove 900 300
idle=$(rss)
grep -E "^Rss" /proc/$pid/status >&2
for i in $(seq 1 "$n"); do
  "$app" framelux://capture-fullscreen
  for _ in $(seq 1 200); do [ "$(count)" -ge "$i" ] && break; sleep 0.05; done
done
sleep 1.5
shown=$(rss)
panels=$(xdotool search --onlyvisible --name '^Quick Access$' 2>/dev/null | wc -l || true)
above=0
for w in $(xdotool search --onlyvisible --name '^Quick Access$' 2>/dev/null); do
  y=$(xwininfo -id "$w" | awk '/Absolute upper-left Y/ {print $4}')
  [ "$y" -lt 0 ] && above=$((above + 1))
done
# Close every thumbnail: Ctrl+W with the pointer over the newest.
for _ in $(seq 1 "$panels"); do
  w=$(for id in $(xdotool search --onlyvisible --name '^Quick Access$'); do
        echo "$(xwininfo -id "$id" | awk '/Absolute upper-left Y/ {print $4}') $id"; done | sort -n | tail -1 | cut -d' ' -f2)
  [ -z "$w" ] && break
  eval "$(xdotool getwindowgeometry --shell "$w")"
  xdotool mousemove 900 300; sleep 0.1
  xdotool mousemove $((X + WIDTH / 2)) $((Y + 20)); sleep 0.3
  xdotool key ctrl+w; sleep 0.3
done
sleep 1.5
closed=$(rss)
grep -E "^Rss" /proc/$pid/status >&2
left=$(xdotool search --onlyvisible --name '^Quick Access$' 2>/dev/null | wc -l || true)
echo "captures=$n idle=${idle}MB shown=${shown}MB (+$((shown - idle))) panels=$panels above-screen=$above closed=${closed}MB (+$((closed - idle))) panels-left=$left"
