#!/usr/bin/env bash
# The export engine against ffmpeg doing the same: a copied trim, the 720p
# preset, the mono downmix (wall time, sides alternating) and the peak RSS
# of a styled 4K export (bench/export.sh [--runs N] [--seconds S]).
# Build first (scripts/build --target ExportBench).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
QT_QPA_PLATFORM=offscreen "$build/bin/ExportBench" "$@"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
