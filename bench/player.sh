#!/usr/bin/env bash
# Movie playback against ffplay on a fresh 1920x1080 Xvfb display with a
# private PulseAudio server: CPU per played second, dropped frames, A/V
# offset and seek latency (bench/player.py). Build first (scripts/build
# --target PlayerBench).
#   bench/player.sh [seconds] [runs] [av_runs] [av_seconds]
#     (default 60 s, 5 runs a side; A/V: 3 alternating runs of the first 20 s)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
. "$root/bench/private-pulse.sh"
start_private_pulse
export FRAMELUX_SCREEN=1920x1080x24
"$root/scripts/with-display" --new python3 "$root/bench/player.py" "$build/bin" "${1:-60}" "${2:-5}" "${3:-3}" "${4:-20}"
