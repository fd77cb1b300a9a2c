#!/usr/bin/env python3
"""beautify_image through framelux-mcp, as an MCP client app calls it, in one
run: a 1920x1080 capture put on the ocean gradient with 32 px padding (the
canvas 64 px larger), stored as a new capture with its project and answered
with a preview, beside ImageMagick `convert` making the same picture (a
gradient canvas 64 px larger, the capture composited centred, PNG written),
alternating, 15 calls each. Meanwhile a second client calls get_status
every 20 ms; its slowest answers and the largest reply are reported.

Run from the worktree root after scripts/build:
    scripts/with-display --new python3 bench/agent_image_tools.py [path/to/bin]
It uses a temporary home; the first-use approval prompt is answered with a
click."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_status  # noqa: E402  (Bridge, the approval clicker, app control)

ROUNDS = 15


def percentile(samples, p):
    samples = sorted(samples)
    return samples[min(len(samples) - 1, int(len(samples) * p))]


def convert_same(shot, out):
    start = time.perf_counter()
    subprocess.run(["convert", "-size", "1984x1144", "gradient:#2E6BD9-#3BC6E0", shot, "-gravity", "center",
                    "-composite", out], check=True)
    return (time.perf_counter() - start) * 1000


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    try:
        history = os.path.join(home, ".local/share/Framelux/History")
        os.makedirs(history)
        shot = os.path.join(history, "Shot 1080p.png")
        subprocess.run(["convert", "-size", "1920x1080", "plasma:fractal", shot], check=True)
        bridge, _ = agent_status.launch_approved(home, {"agentPolicies": {"history": "allow"}, "historyLimit": 100000,
                                                        "agentRedact": False})
        # The second client: the same app, so the approval covers it.
        watcher = agent_status.Bridge(home)
        watcher.initialize()
        waits, stop = [], threading.Event()

        def poll():
            while not stop.is_set():
                start = time.perf_counter()
                watcher.status()
                waits.append((time.perf_counter() - start) * 1000)
                time.sleep(0.02)

        poller = threading.Thread(target=poll)
        poller.start()
        ours, theirs, largest = [], [], 0
        out = os.path.join(home, "convert.png")
        for _ in range(ROUNDS):
            start = time.perf_counter()
            reply = bridge.request("tools/call", {"name": "beautify_image", "arguments": {
                "capture_id": "Shot 1080p.png", "background": "ocean", "padding": 32}})
            ours.append((time.perf_counter() - start) * 1000)
            if reply["result"]["isError"]:
                sys.exit("beautify_image failed: " + json.dumps(reply)[:500])
            largest = max(largest, len(json.dumps(reply)))
            theirs.append(convert_same(shot, out))
        stop.set()
        poller.join()
        print(json.dumps({
            "bench": "beautify_image of a 1920x1080 capture through the bridge, preview included",
            "calls": ROUNDS, "p50_ms": round(percentile(ours, 0.5), 1),
            "p25_p75_ms": [round(percentile(ours, 0.25), 1), round(percentile(ours, 0.75), 1)],
            "convert_p50_ms": round(percentile(theirs, 0.5), 1),
            "convert_p25_p75_ms": [round(percentile(theirs, 0.25), 1), round(percentile(theirs, 0.75), 1)],
            "ours_over_convert": round(statistics.median(ours) / statistics.median(theirs), 2),
            "get_status_calls": len(waits), "get_status_p99_ms": round(percentile(waits, 0.99), 1),
            "get_status_max_ms": round(max(waits), 1), "largest_reply_bytes": largest,
            "load": os.getloadavg()[0]}))
        watcher.close()
        bridge.close()
    finally:
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
