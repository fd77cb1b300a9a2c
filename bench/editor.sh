#!/usr/bin/env bash
# The annotation editor on a 5120 x 2880 capture with 100 annotations: drag
# repaints against their floor, present() to the first paint, and the
# command to a mapped window against ksnip, on a fresh 1920x1080 Xvfb
# display. Build first (scripts/build). Pass --quick for the drags only.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
FRAMELUX_SCREEN=1920x1080x24 exec "$root/scripts/with-display" --new "$build/bin/EditorBench" "$@"
