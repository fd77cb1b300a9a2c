#!/usr/bin/env bash
# Saving captions while typing in a one-hour studio recording's captions,
# against Python's json module on the same sidecar. Build first
# (scripts/build --target CaptionSaveBench).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/CaptionSaveBench" "$@"
