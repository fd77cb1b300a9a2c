#!/usr/bin/env python3
"""take_screenshot through framelux-mcp, as an MCP client app calls it:
p50 and p99 over 200 calls on one session, beside CaptureBench's own
full-display capture to PNG (in process, no agent machinery), in one run:
CaptureBench runs before, in the middle and after the agent calls, and
its medians are pooled. Prints ours ÷ theirs.

Run from the worktree root after scripts/build:
    FRAMELUX_SCREEN=1920x1080x24 scripts/with-display --new python3 bench/agent_screenshot.py [path/to/bin]
It uses a temporary home; the first-use approval prompt is answered with a
click."""
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_status  # noqa: E402  (Bridge, the approval clicker, app control)

BIN = agent_status.BIN


def capture_bench():
    out = subprocess.run([os.path.join(BIN, "CaptureBench")], capture_output=True, text=True).stdout
    m = re.search(r"framelux capture \+ PNG\s+([\d.]+) ms", out)
    return float(m.group(1)) if m else None


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    try:
        bridge, _ = agent_status.launch_approved(home, {"agentPolicies": {"capture": "allow"}, "historyLimit": 1000})

        theirs = [capture_bench()]
        ours = []
        for i in range(200):
            if i == 100:
                theirs.append(capture_bench())
            start = time.perf_counter()
            reply = bridge.request("tools/call", {"name": "take_screenshot", "arguments": {}})
            ours.append((time.perf_counter() - start) * 1000)
            if reply["result"]["isError"]:
                sys.exit("take_screenshot failed: " + json.dumps(reply))
        theirs.append(capture_bench())
        bridge.close()
        ours.sort()
        theirs = [t for t in theirs if t is not None]
        p50 = ours[len(ours) // 2]
        peer = statistics.median(theirs)
        print(json.dumps({"bench": "take_screenshot through the bridge (with preview)", "calls": len(ours),
                          "p50_ms": round(p50, 1), "p99_ms": round(ours[int(len(ours) * 0.99) - 1], 1),
                          "spread_ms": [round(ours[0], 1), round(ours[-1], 1)],
                          "capturebench_png_ms": [round(t, 1) for t in theirs],
                          "ours_over_theirs": round(p50 / peer, 2)}))
    finally:
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
