#!/usr/bin/env bash
# The caption editor on a 5,000-line transcript beside a plain QListView over
# the same texts: opening to the first paint, wheel scrolling by xdotool, and
# Replace All over every line, on a fresh 1920x1080 Xvfb display with a
# window manager (bench/CaptionEditorBench.cpp). Build first
# (scripts/build --target CaptionEditorBench).
#   bench/caption-editor.sh [runs]        (default 5 a side)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
export FRAMELUX_SCREEN=1920x1080x24
"$root/scripts/with-display" --new "$build/bin/CaptionEditorBench" "${1:-5}"
