#!/usr/bin/env bash
# Text recognition accuracy and speed against the tesseract command line,
# with terminal samples drawn by real xterm windows on a fresh Xvfb display.
# Build first (scripts/build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
FRAMELUX_SCREEN=1920x1080x24 exec "$root/scripts/with-display" --new "$build/bin/OcrBench" "$@"
