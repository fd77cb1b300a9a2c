#!/usr/bin/env python3
"""extract_text and copy_to_clipboard through framelux-mcp, as an MCP client
app calls them, in one run:

  text   extract_text of a 1920x1080 screenshot-like PNG (by path) beside
         the tesseract command line on the same file.
  copy   copy_to_clipboard of a 3840x2160 PNG until `xclip -o -t
         image/png` returns the image, beside `xclip -i` of the same file
         until the same read returns.

Each pair runs FRAMELUX_BENCH_ROUNDS times (default 5), ours and theirs
alternating; each line gives the medians, the median of ours / theirs
with its quartiles, and the one-minute load average at the end.

Run from the worktree root after scripts/build:
    scripts/with-display --new python3 bench/agent_text.py [path/to/bin]
It uses a temporary home; the first-use approval prompt is answered with a
click."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_status  # noqa: E402  (Bridge, the approval clicker, app control)


def screenshot_like(path):
    """A 1920x1080 page: a title bar, twenty lines of text, a sidebar."""
    draw = ["-fill", "#202020", "-font", "DejaVu-Sans", "-pointsize", "22"]
    for i in range(20):
        draw += ["-annotate", f"+320+{120 + i * 44}",
                 f"Line {i + 1}: the quarterly report lists {1200 + i * 37} items for region {i % 7}"]
    subprocess.run(["convert", "-size", "1920x1080", "xc:white", "-fill", "#e8e8e8", "-draw", "rectangle 0,0 1920,40",
                    "-draw", "rectangle 0,40 280,1080", *draw, path], check=True)


ROUNDS = int(os.environ.get("FRAMELUX_BENCH_ROUNDS", "5"))


def spread(values):
    values = sorted(values)
    return [round(values[len(values) // 4], 2), round(values[(3 * len(values)) // 4], 2)]


def load():
    return os.getloadavg()[0]


def timed(fn):
    start = time.perf_counter()
    fn()
    return (time.perf_counter() - start) * 1000


def clipboard_png():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "image/png"], capture_output=True).stdout


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    xclip = None
    try:
        page = os.path.join(home, "page.png")
        screenshot_like(page)
        big = os.path.join(home, "big.png")
        subprocess.run(["convert", "-size", "3840x2160", "plasma:fractal", big], check=True)
        big_bytes = open(big, "rb").read()
        bridge, _ = agent_status.launch_approved(home)

        def call(name, arguments):
            reply = bridge.request("tools/call", {"name": name, "arguments": arguments})
            if reply["result"]["isError"]:
                sys.exit(name + " failed: " + json.dumps(reply)[:500])
            return reply

        def report(name, ours, theirs, theirs_name, **extra):
            ratios = [o / t for o, t in zip(ours, theirs)]
            print(json.dumps({"bench": name, "rounds": len(ratios), "ms_median": round(statistics.median(ours), 1),
                              theirs_name + "_ms_median": round(statistics.median(theirs), 1),
                              "ours_over_theirs_median": round(statistics.median(ratios), 2),
                              "ours_over_theirs_spread": spread(ratios), "load": load(), **extra}))

        # Alternating ours, theirs, ours, ... so that both see the same load.
        ours, theirs = [], []
        for _ in range(ROUNDS):
            ours.append(timed(lambda: call("extract_text", {"path": page})))
            theirs.append(timed(lambda: subprocess.run(["tesseract", page, "-", "-l", "eng"], capture_output=True,
                                                       check=True)))
        report("extract_text of a 1920x1080 PNG through the bridge", ours, theirs, "tesseract_cli")

        calls = []

        def copy_ours():
            calls.append(timed(lambda: call("copy_to_clipboard", {"path": big})))
            while clipboard_png() != big_bytes:
                time.sleep(0.01)

        def copy_xclip():
            nonlocal xclip
            xclip = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard", "-t", "image/png", big],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while clipboard_png() != big_bytes:
                time.sleep(0.01)

        ours, theirs, reads = [], [], []
        for _ in range(ROUNDS):
            # Someone else owns the clipboard first, so both runs start alike.
            call("copy_to_clipboard", {"text": "reset"})
            ours.append(timed(copy_ours))
            reads.append(timed(clipboard_png))
            call("copy_to_clipboard", {"text": "reset"})
            theirs.append(timed(copy_xclip))
            xclip.terminate()
            xclip.wait()
            xclip = None
        report("copy_to_clipboard of a 3840x2160 PNG until xclip reads it", ours, theirs, "xclip",
               png_bytes=len(big_bytes), call_ms_median=round(statistics.median(calls), 1),
               read_ms_median=round(statistics.median(reads), 1))
        bridge.close()
    finally:
        if xclip:
            xclip.terminate()
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
