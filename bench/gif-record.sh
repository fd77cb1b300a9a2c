#!/usr/bin/env bash
# GIF recording against ffmpeg (x11grab with palettegen + paletteuse) on a
# fresh Xvfb display showing a known animation (bench/GifRecordBench.cpp).
# Build first (scripts/build --target GifRecordBench).
#   bench/gif-record.sh [runs] [seconds] [quality] [scene]   (default 3, 8, balanced, calm; scene calm, busy or squares)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
FRAMELUX_SCREEN=1920x1080x24 exec "$root/scripts/with-display" --new "$build/bin/GifRecordBench" "$@"
