#!/usr/bin/env bash
# Screen recording with system audio against ffmpeg (x11grab + pulse) on a
# fresh Xvfb display with a changing picture and a private PulseAudio
# server playing a tone. Build first (scripts/build).
#   bench/record.sh [seconds] [fps] [runs]        (1920x1080)
#   FRAMELUX_SCREEN=3840x2160x24 bench/record.sh 60 60
# BENCH_LOAD=N keeps N processes spinning at normal priority meanwhile (a
# machine busy with other work; both recorders meet the same load).
# Then, unless BENCH_AV=0, the A/V offset: the tone stops, a client flashes
# the screen and beeps once a second (bench/avsync.py), both recorders take
# 25 s of it in turn, and each movie's offsets are measured.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
. "$root/bench/private-pulse.sh"
start_private_pulse "load-module module-sine sink=sys frequency=1000
"
export BENCH_MONITOR="sys.monitor"
export FRAMELUX_SCREEN="${FRAMELUX_SCREEN:-1920x1080x24}"
spinners=()
for _ in $(seq 1 "${BENCH_LOAD:-0}"); do
  ( while :; do :; done ) &
  spinners+=($!)
done
trap '[ ${#spinners[@]} -gt 0 ] && kill "${spinners[@]}" 2>/dev/null; kill $server 2>/dev/null || true; rm -rf "$pa"' EXIT
# A changing screen: a window that repaints a moving pattern 30 times a second.
"$root/scripts/with-display" --new bash -c '
  python3 "'"$root"'/bench/moving-pattern.py" &
  painter=$!
  sleep 2
  "'"$build"'/bin/RecordBench" "$@"
  kill $painter
  [ "${BENCH_AV:-1}" = 0 ] && exit 0
  pactl unload-module module-sine
  keep="$(mktemp -d "${TMPDIR:-/tmp}/framelux-bench-av-XXXXXX")"
  python3 "'"$root"'/bench/avsync.py" play $(( 60 * ${3:-2} + 30 )) &
  flasher=$!
  sleep 2
  BENCH_KEEP="$keep" "'"$build"'/bin/RecordBench" 25 "${2:-30}" "${3:-2}" >/dev/null
  kill $flasher 2>/dev/null || true
  echo "A/V offset, ms (median, spread, flashes): positive = sound late"
  for m in "$keep"/ours-*.mov "$keep"/theirs-*.mov; do
    printf "%s: " "$(basename "$m")"; python3 "'"$root"'/bench/avsync.py" measure "$m" || true
  done
  rm -rf "$keep"' bench "$@"
