#!/usr/bin/env bash
# Memory of the running app against flameshot's background process, on a
# fresh 1920x1080 Xvfb display with a throw-away HOME, alternating
# (framelux, flameshot, framelux, ...):
#   idle   5 s after start: resident memory, private dirty memory and the
#          shared libraries mapped (/proc/PID/maps);
#   after  N full-screen captures through each one's own command
#          (`framelux framelux://capture-fullscreen`, `flameshot full -p`),
#          each waited for until its file is there, then 5 s to settle.
# Prints each run, then median [lowest-highest] and ours ÷ theirs.
#   bench/memory.sh [runs] [captures]          (default 3 runs, 30 captures)
# BENCH_LIBS=1 lists the libraries framelux maps at idle (the last run).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${FRAMELUX_BENCH_INNER:-}" ]; then
  export FRAMELUX_SCREEN=1920x1080x24
  FRAMELUX_BENCH_INNER=1 exec "$root/scripts/with-display" --new "$0" "$@"
fi
build="${FRAMELUX_BUILD_DIR:-$root/build}"
runs="${1:-3}"
n="${2:-30}"
command -v flameshot >/dev/null || { echo "flameshot is not installed (apt-get install flameshot)" >&2; exit 1; }
base="$(mktemp -d "${TMPDIR:-/tmp}/framelux-bench-memory-XXXXXX")"
pid=""
trap '[ -n "$pid" ] && kill $pid 2>/dev/null; rm -rf "$base"' EXIT

# kB figures of a process: resident, private dirty (anonymous and file pages
# written), and the number of distinct shared libraries mapped.
measure() {
  local rss dirty libs
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$1/status")
  dirty=$(awk '/^Private_Dirty/ {print $2}' "/proc/$1/smaps_rollup")
  libs=$(awk '$6 ~ /\.so/ {print $6}' "/proc/$1/maps" | sort -u | wc -l)
  echo "$rss $dirty $libs"
}

files() { find "$1" -name '*.png' 2>/dev/null | wc -l; }

# Waits (up to 60 s) until `dir` holds `count` PNG files.
wait_files() {
  for _ in $(seq 1 1200); do
    [ "$(files "$1")" -ge "$2" ] && return 0
    sleep 0.05
  done
  echo "timed out waiting for capture $2 in $1" >&2
  return 1
}

fresh_home() {
  export HOME="$base/home-$1"
  rm -rf "$HOME"
  mkdir -p "$HOME/run" "$HOME/.config/Framelux" "$HOME/shots"
  chmod 700 "$HOME/run"
  export XDG_RUNTIME_DIR="$HOME/run" XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
  echo '{"onboarded": true}' >"$XDG_CONFIG_HOME/Framelux/Framelux.json"
}

# ours|theirs -> "idle_rss idle_dirty idle_libs after_rss after_dirty after_libs"
run_one() {
  fresh_home "$1"
  if [ "$1" = ours ]; then
    "$build/bin/framelux-app" --background >"$HOME/app.log" 2>&1 &
  else
    flameshot >"$HOME/app.log" 2>&1 &
  fi
  pid=$!
  sleep 5
  local idle; idle=$(measure $pid)
  [ "${BENCH_LIBS:-0}" = 1 ] && [ "$1" = ours ] && awk '$6 ~ /\.so/ {print $6}' "/proc/$pid/maps" | sort -u >"$base/libs-ours"
  local i
  for i in $(seq 1 "$n"); do
    if [ "$1" = ours ]; then
      "$build/bin/framelux" framelux://capture-fullscreen
      wait_files "$XDG_DATA_HOME/Framelux/History" "$i"
    else
      flameshot full -p "$HOME/shots" >/dev/null 2>&1
      wait_files "$HOME/shots" "$i"
    fi
  done
  sleep 5
  local after; after=$(measure $pid)
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  pid=""
  echo "$idle $after"
}

results="$base/results"
: >"$results"
for r in $(seq 1 "$runs"); do
  for who in ours theirs; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    line=$(run_one $who)
    echo "$who $line" >>"$results"
    set -- $line
    printf "run %d %-9s idle %4d MiB RSS, %4d MiB private dirty, %3d libraries; after %d captures %4d MiB RSS, %4d MiB dirty (load %s)\n" \
      "$r" "$([ $who = ours ] && echo framelux || echo flameshot)" $(($1 / 1024)) $(($2 / 1024)) "$3" "$n" $(($4 / 1024)) $(($5 / 1024)) "$load"
  done
done
[ "${BENCH_LIBS:-0}" = 1 ] && { echo "libraries mapped by framelux at idle:"; cat "$base/libs-ours"; }

python3 - "$results" "$n" <<'EOF'
import sys, statistics
rows = [l.split() for l in open(sys.argv[1])]
def col(who, i): return [float(r[1 + i]) for r in rows if r[0] == who]
names = ["idle RSS MiB", "idle private dirty MiB", "idle libraries", "RSS after %s captures MiB" % sys.argv[2],
         "private dirty after captures MiB"]
for i, name in zip([0, 1, 2, 3, 4], names):
    scale = 1 if i == 2 else 1024
    o = [v / scale for v in col("ours", i)]; t = [v / scale for v in col("theirs", i)]
    mo, mt = statistics.median(o), statistics.median(t)
    print("%-34s framelux %7.1f [%.1f-%.1f]  flameshot %7.1f [%.1f-%.1f]  ours/theirs %.2f"
          % (name, mo, min(o), max(o), mt, min(t), max(t), mo / mt if mt else float("nan")))
print("aims: idle RSS <= 1.5x, after captures <= 2x, libraries at idle <= 120")
EOF
