#!/usr/bin/env bash
# GIF encoding: ours at each quality against ffmpeg and gifski on a made-up
# 30 s screen recording (bench/gif.sh [--runs N]). Build first
# (scripts/build --target GifBench). gifski comes from npm
# into bench/node (its Linux binary ships inside the package):
#   (cd bench/node && npm install gifski@1.7.1)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
gifski=""
for candidate in "$root"/bench/node/node_modules/gifski/bin/debian/gifski \
                 "$root"/bench/node/node_modules/gifski/bin/linux/gifski; do
  [ -x "$candidate" ] && gifski="$candidate" && break
done
[ -n "$gifski" ] || echo "gifski not installed in bench/node: left out" >&2
QT_QPA_PLATFORM=offscreen "$build/bin/GifBench" "$@" $gifski
