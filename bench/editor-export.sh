#!/usr/bin/env bash
# The editor's movie exports in a real window against the ffmpeg command
# line, and playback with the studio preview on, on a fresh 1920x1080 Xvfb
# display. Build first (scripts/build --target EditorExportBench).
#   bench/editor-export.sh [--runs N] [--seconds S]   (default 3 runs of 60 s)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
FRAMELUX_SCREEN=1920x1080x24 exec "$root/scripts/with-display" --new "$build/bin/EditorExportBench" "$@"
