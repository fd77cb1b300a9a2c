#!/usr/bin/env bash
# The camera burn-in on one core: a bubble laid on a 1080p frame against
# ffmpeg's hflip, alphamerge and overlay; a whole burn-in frame with and
# without the background blur; a whole movie's burn-in against ffmpeg's
# -filter_complex with the export's x264 settings.
#   bench/camera-burn.sh [--runs N] [--movie-seconds S] [--movie-runs M]
# Build first (scripts/build --target CameraBurnBench).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
QT_QPA_PLATFORM=offscreen taskset -c 0 "$build/bin/CameraBurnBench" "$@"
