#!/usr/bin/env bash
# The full-screen capture command to a History file against scrot, on a
# fresh 1920x1080 Xvfb display. Build first (scripts/build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
FRAMELUX_SCREEN=1920x1080x24 exec "$root/scripts/with-display" --new "$build/bin/CaptureCommandBench"
