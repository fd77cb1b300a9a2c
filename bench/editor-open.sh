#!/usr/bin/env bash
# A recording opened in the video editor, to its first frame on screen,
# against ffplay, with and without a one-hour studio sidecar, and the GUI
# stalls while it opens (bench/EditorOpenBench.cpp), on a fresh 1920x1080
# Xvfb display. Build first (scripts/build --target EditorOpenBench
# --target framelux).
#   bench/editor-open.sh [runs]        (default 7 a side)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
export FRAMELUX_SCREEN=1920x1080x24
"$root/scripts/with-display" --new "$build/bin/EditorOpenBench" "${1:-7}"
