#!/usr/bin/env bash
# A 1080p screen recording with the fake camera (1280x720, 30 fps) and its
# bubble, beside the same recording without the camera, and the camera's
# added CPU against ffmpeg encoding a 1280x720 test picture to 720x404,
# on a fresh Xvfb display with a changing picture. No sound is recorded.
#   bench/camera.sh [seconds] [runs]        (default 60 s, 3 runs)
# Build first (scripts/build --target CameraBench).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
export FRAMELUX_SCREEN="${FRAMELUX_SCREEN:-1920x1080x24}"
# A changing screen: a window that repaints a moving pattern 30 times a second.
"$root/scripts/with-display" --new bash -c '
  python3 "'"$root"'/bench/moving-pattern.py" &
  painter=$!
  sleep 2
  status=0
  "'"$build"'/bin/CameraBench" "$@" || status=$?
  kill $painter
  exit $status' bench "$@"
