#!/usr/bin/env bash
# The capture road with Framelux running: hotkey and link to a complete
# History file against scrot, and the selection overlay from a link against
# flameshot's, on a fresh 1920x1080 Xvfb display. Build first (scripts/build).
# usage: bench/capture-road.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
FRAMELUX_SCREEN=1920x1080x24 exec "$root/scripts/with-display" --new "$build/bin/CaptureRoadBench" "$@"
