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
  python3 - <<PY &
import tkinter as tk, random
root = tk.Tk(); root.geometry("%dx%d+0+0" % (root.winfo_screenwidth(), root.winfo_screenheight()))
c = tk.Canvas(root, bg="black", highlightthickness=0); c.pack(fill="both", expand=True)
items = [c.create_rectangle(0, 0, 80, 80, fill="#%06x" % random.randrange(1 << 24), width=0) for _ in range(60)]
t = [0]
def tick():
    t[0] += 1
    for i, it in enumerate(items):
        x = (t[0] * (3 + i % 7) * 4 + i * 97) % root.winfo_width()
        y = (i * 53 + t[0] * (i % 5 + 1) * 2) % root.winfo_height()
        c.coords(it, x, y, x + 80, y + 80)
    root.after(33, tick)
tick(); root.mainloop()
PY
  painter=$!
  sleep 2
  status=0
  "'"$build"'/bin/CameraBench" "$@" || status=$?
  kill $painter
  exit $status' bench "$@"
