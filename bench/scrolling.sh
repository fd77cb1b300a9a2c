#!/usr/bin/env bash
# A scrolling capture of a 20,000 pixel page in a 1200 x 900 pixel area on a
# fresh 1920 x 1080 Xvfb display, at 1x and at 2x (QT_SCALE_FACTOR=2):
# steps per second, peak memory, GUI stalls and pixel differences
# (ScrollingBench), then a real xterm read back by OCR. Build first (scripts/build --target ScrollingBench
# framelux_scroll_page). Extra arguments go to ScrollingBench.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
export FRAMELUX_SCREEN=1920x1080x24
echo "load: $(uptime)"
"$root/scripts/with-display" --new "$build/bin/ScrollingBench" "$@"
echo "load: $(uptime)"
QT_SCALE_FACTOR=2 "$root/scripts/with-display" --new "$build/bin/ScrollingBench" "$@"
echo "load: $(uptime)"
# A real xterm's scrollback, read back with the text engine.
"$root/scripts/with-display" --new "$build/bin/ScrollingBench" --xterm || true
