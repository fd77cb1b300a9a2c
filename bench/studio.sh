#!/usr/bin/env bash
# Studio export through the frame pump against ffmpeg's own re-encode, on
# all cores and then on two (bench/studio.sh [--runs N] [--seconds S]).
# Build first (scripts/build --target StudioPumpBench).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
echo "== all cores"
QT_QPA_PLATFORM=offscreen "$build/bin/StudioPumpBench" "$@"
echo "== two cores (taskset -c 0,1)"
QT_QPA_PLATFORM=offscreen taskset -c 0,1 "$build/bin/StudioPumpBench" "$@"
