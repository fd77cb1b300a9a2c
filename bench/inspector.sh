#!/usr/bin/env bash
# The video editor's trim thumb and inspector slider under the real pointer
# on a fresh 1920x1080 Xvfb display (bench/InspectorBench.cpp). Build first
# (scripts/build --target InspectorBench).
#   bench/inspector.sh [runs]        (default 5 a side)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
export FRAMELUX_SCREEN=1920x1080x24
"$root/scripts/with-display" --new "$build/bin/InspectorBench" "${1:-5}"
