#!/usr/bin/env python3
"""take_screenshot through framelux-mcp, as an MCP client app calls it:
p50 and p99 over 200 calls on one session, beside CaptureBench's own
full-display capture to PNG (in process, no agent machinery). Both capture
the same busy picture: CaptureBench writes it once, it is set as the root
window's background for the agent calls, and CaptureBench shows it itself.
The two sides alternate in blocks of ten (ours, theirs, ours, ...) in one
run. Prints the medians, p99s and spreads, and ours ÷ theirs.

Run from the worktree root after scripts/build:
    [CALLS=200] [REDACT=0] FRAMELUX_SCREEN=1920x1080x24 scripts/with-display --new python3 bench/agent_screenshot.py [path/to/bin]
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

BIN = agent_status.BIN
CALLS = int(os.environ.get("CALLS", "200"))
# REDACT=0 turns off the blurring of sensitive text in previews (on by
# default), which reads the preview's text first.
REDACT = os.environ.get("REDACT", "1") != "0"
BLOCK = 10


def capture_bench(*args):
    out = subprocess.run([os.path.join(BIN, "CaptureBench"), *args], capture_output=True, text=True, check=True).stdout
    return [float(line.split()[1]) for line in out.splitlines() if line.startswith("run ")]


def percentile(sorted_values, fraction):
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * fraction))]


def summary(values):
    values = sorted(values)
    return {"p50_ms": round(percentile(values, 0.5), 1), "p99_ms": round(percentile(values, 0.99), 1),
            "spread_ms": [round(values[0], 1), round(values[-1], 1)]}


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    # One Framelux per user: a private temporary folder keeps another
    # Framelux of this user (its instance lock) from taking the launch.
    os.environ["TMPDIR"] = home
    try:
        picture = os.path.join(home, "busy.png")
        subprocess.run([os.path.join(BIN, "CaptureBench"), "--save-picture", picture], check=True)
        # display sets the background and exits 1 without a window to show.
        subprocess.run(["display", "-window", "root", picture])
        bridge, _ = agent_status.launch_approved(home, {"agentPolicies": {"capture": "allow"}, "historyLimit": 1000,
                                                         "agentRedact": REDACT})

        ours, theirs = [], []
        while len(ours) < CALLS:
            for _ in range(BLOCK):
                start = time.perf_counter()
                reply = bridge.request("tools/call", {"name": "take_screenshot", "arguments": {}})
                ours.append((time.perf_counter() - start) * 1000)
                if reply["result"]["isError"]:
                    sys.exit("take_screenshot failed: " + json.dumps(reply))
            theirs += capture_bench("--picture", picture, "--ours-only", str(BLOCK))
        bridge.close()
        result = {"bench": "take_screenshot through the bridge (with preview) vs CaptureBench capture + PNG",
                  "calls": len(ours), "redact": REDACT, "ours": summary(ours), "capturebench": summary(theirs),
                  "ours_over_theirs_p50": round(summary(ours)["p50_ms"] / summary(theirs)["p50_ms"], 2),
                  "load": os.getloadavg()[0]}
        print(json.dumps(result))
    finally:
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
