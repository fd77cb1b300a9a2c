#!/usr/bin/env python3
"""extract_text and copy_to_clipboard through framelux-mcp, as an MCP client
app calls them, in one run:

  text   extract_text of a 1920x1080 screenshot-like PNG (by path) beside
         the tesseract command line on the same file, one run each.
  copy   copy_to_clipboard of a 3840x2160 PNG until `xclip -o -t
         image/png` returns the image, beside `xclip -i` of the same file
         until the same read returns, one run each.

Run from the worktree root after scripts/build:
    scripts/with-display --new python3 bench/agent_text.py [path/to/bin]
It uses a temporary home; the first-use approval prompt is answered with a
click."""
import json
import os
import shutil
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

        ours = timed(lambda: call("extract_text", {"path": page}))
        theirs = timed(lambda: subprocess.run(["tesseract", page, "-", "-l", "eng"], capture_output=True, check=True))
        print(json.dumps({"bench": "extract_text of a 1920x1080 PNG through the bridge", "ms": round(ours, 1),
                          "tesseract_cli_ms": round(theirs, 1), "ours_over_cli": round(ours / theirs, 2)}))

        split = {}

        def copy_ours():
            split["call_ms"] = round(timed(lambda: call("copy_to_clipboard", {"path": big})), 1)
            while clipboard_png() != big_bytes:
                time.sleep(0.01)

        copy_ms = timed(copy_ours)
        split["read_ms"] = round(timed(clipboard_png), 1)

        def copy_xclip():
            nonlocal xclip
            xclip = subprocess.Popen(["xclip", "-quiet", "-i", "-selection", "clipboard", "-t", "image/png", big], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            while clipboard_png() != big_bytes:
                time.sleep(0.01)

        # Someone else owns the clipboard first, so both runs start alike.
        call("copy_to_clipboard", {"text": "reset"})
        xclip_ms = timed(copy_xclip)
        print(json.dumps({"bench": "copy_to_clipboard of a 3840x2160 PNG until xclip reads it", "ms": round(copy_ms, 1),
                          "xclip_ms": round(xclip_ms, 1), "ours_over_xclip": round(copy_ms / xclip_ms, 2),
                          "png_bytes": len(big_bytes), **split}))
        bridge.close()
    finally:
        if xclip:
            xclip.terminate()
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
