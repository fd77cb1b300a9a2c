#!/usr/bin/env bash
# Processor time of a running framelux whose main window nobody touches, on
# a private 1920x1080 Xvfb display (openbox) with a throw-away HOME. The app
# starts as a user starts it (`framelux`, which opens the main window on
# Home); then, each after a settling pause, it is measured over the same
# span (from /proc/PID/stat, user + system time of all its threads, as ps
# counts it) in these states:
#   home       the main window on Home
#   settings   the main window on Settings (`framelux framelux://settings`)
#   covered    Settings behind an xterm that covers the whole screen
#   minimised  the window minimised
# Prints the share of one core each state took, per build given:
#   bench/idle-cpu.sh [path/to/framelux ...]    (default build/bin/framelux)
# IDLE_SECONDS sets the span (default 20), IDLE_SETTLE the pause (default 4).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${FRAMELUX_BENCH_INNER:-}" ]; then
  export FRAMELUX_SCREEN=1920x1080x24
  FRAMELUX_BENCH_INNER=1 exec "$root/scripts/with-display" --new "$0" "$@"
fi
span="${IDLE_SECONDS:-20}"
settle="${IDLE_SETTLE:-4}"
apps=("$@")
[ ${#apps[@]} -eq 0 ] && apps=("$root/build/bin/framelux")
for tool in xdotool xterm; do
  command -v $tool >/dev/null || { echo "idle-cpu: $tool is not installed" >&2; exit 1; }
done
hz=$(getconf CLK_TCK)
pid="" cover="" home=""
cleanup() {
  [ -n "$cover" ] && kill "$cover" 2>/dev/null
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$pid" ] && wait "$pid" 2>/dev/null
  [ -n "$home" ] && rm -rf "$home"
  return 0
}
trap cleanup EXIT

# User + system clock ticks of the process so far (fields 14 and 15).
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
# The share of one core, in per cent, over `span` seconds from now.
measure() {
  local t0 t1 s0 s1
  t0=$(ticks "$pid"); s0=$(date +%s.%N)
  sleep "$span"
  t1=$(ticks "$pid"); s1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" -v s="$s0" -v e="$s1" -v hz="$hz" 'BEGIN {printf "%.2f", 100 * (b - a) / hz / (e - s)}'
}
# Waits (up to 30 s) until the app's log names the page.
wait_page() {
  for _ in $(seq 1 300); do
    [ "$(grep -o 'main window shows [a-z]*' "$home/app.log" | tail -1)" = "main window shows $1" ] && return 0
    sleep 0.1
  done
  echo "idle-cpu: the main window did not show $1" >&2; return 1
}
window() { xdotool search --sync --onlyvisible --name '^Framelux$' | head -1; }

for app in "${apps[@]}"; do
  home="$(mktemp -d "${TMPDIR:-/tmp}/framelux-bench-idle-XXXXXX")"
  export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/Framelux"; chmod 700 "$XDG_RUNTIME_DIR"
  echo '{"onboarded": true}' >"$XDG_CONFIG_HOME/Framelux/Framelux.json"
  "$app" >"$home/app.log" 2>&1 &
  pid=$!
  wait_page home
  w=$(window)
  xdotool mousemove 5 1075 # the pointer away from the window
  sleep "$settle"
  on_home=$(measure)
  "$app" framelux://settings
  wait_page settings
  sleep "$settle"
  on_settings=$(measure)
  xterm -title covering -geometry 80x24+0+0 &
  cover=$!
  cw=$(xdotool search --sync --onlyvisible --name '^covering$' | head -1)
  xdotool windowsize --sync "$cw" 1920 1080 windowmove --sync "$cw" 0 0 windowraise "$cw"
  sleep "$settle"
  covered=$(measure)
  kill "$cover"; wait "$cover" 2>/dev/null || true; cover=""
  xdotool windowminimize --sync "$w"
  sleep "$settle"
  minimised=$(measure)
  kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
  rm -rf "$home"; home=""
  echo "$app: home ${on_home}% settings ${on_settings}% covered ${covered}% minimised ${minimised}% of a core over ${span} s"
done
