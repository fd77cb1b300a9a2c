#!/usr/bin/env bash
# Start and stop of a recording through the record link and the control
# bar, against ffmpeg's x11grab started and stopped with "q", on one fresh
# Xvfb display with an on-screen clock; then long recordings with and
# without the bar, and with pointer and click tracking on a moving pointer.
# Build first (scripts/build).
#   bench/record-control.sh [long-seconds]        (1920x1080)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
export FRAMELUX_SCREEN="${FRAMELUX_SCREEN:-1920x1080x24}"
"$root/scripts/with-display" --new bash -c '
  # The clock: 32 squares of 16 pixels at (0, 100), the monotonic clock in
  # milliseconds (low 32 bits, most significant first), redrawn every 2 ms.
  python3 - <<PY &
import time, tkinter as tk
root = tk.Tk(); root.overrideredirect(True); root.geometry("512x16+0+100")
c = tk.Canvas(root, width=512, height=16, bg="black", highlightthickness=0); c.pack()
squares = [c.create_rectangle(i * 16, 0, i * 16 + 16, 16, width=0, fill="black") for i in range(32)]
def tick():
    v = int(time.monotonic() * 1000) & 0xFFFFFFFF
    for i, s in enumerate(squares):
        c.itemconfigure(s, fill="white" if (v >> (31 - i)) & 1 else "black")
    root.after(2, tick)
tick(); root.mainloop()
PY
  clock=$!
  sleep 1
  "'"$build"'/bin/RecordControlBench" "$@"
  kill $clock' bench "$@"
