#!/usr/bin/env bash
# The video editor's preview of a 1080p movie with captions shown in the
# video beside the same movie without them (bench/PreviewCaptionsBench.cpp):
# processor time per second of play and the picture's lag behind the time
# label, on a fresh 1920x1080 Xvfb display with a window manager, on two
# quiet cores and then on the same two cores shared with busy loops.
# Build first (scripts/build --target PreviewCaptionsBench).
#   bench/preview-captions.sh [runs] [seconds] [busy loops]
#     (default 5 runs a side of 8 s; 10 busy loops)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
runs="${1:-5}"
seconds="${2:-8}"
busy="${3:-10}"
export FRAMELUX_SCREEN=1920x1080x24
echo "== two quiet cores (taskset -c 0,1)"
taskset -c 0,1 "$root/scripts/with-display" --new "$build/bin/PreviewCaptionsBench" --runs "$runs" --seconds "$seconds"
echo "== two busy cores (taskset -c 0,1, $busy busy loops on them)"
taskset -c 0,1 "$root/scripts/with-display" --new "$build/bin/PreviewCaptionsBench" --runs "$runs" --seconds "$seconds" \
  --busy "$busy"
