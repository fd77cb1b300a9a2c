#!/usr/bin/env bash
# GIFs of a movie against ffmpeg's palettegen and paletteuse: a 10 s range at
# each quality, and the studio GIF (bench/gif-export.sh [--runs N]).
# Build first (scripts/build --target GifExportBench).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=offscreen "$build/bin/GifExportBench" "$@"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
