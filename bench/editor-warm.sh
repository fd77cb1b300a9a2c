#!/usr/bin/env bash
# A 4K PNG opened in the annotation editor of the running app against
# `ksnip -e`, while the app reads the text of a burst of captures in the
# background (bench/EditorWarmBench.cpp), on a fresh 1920x1080 Xvfb
# display. Build first (scripts/build --target EditorWarmBench --target framelux).
#   bench/editor-warm.sh [runs]        BENCH_BUSY_HISTORY=0: no captures first
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
FRAMELUX_SCREEN=1920x1080x24 exec "$root/scripts/with-display" --new "$build/bin/EditorWarmBench" "$@"
