#!/usr/bin/env python3
"""Memory and work of the app while a client sends heavy calls and reads
none of the replies: 3,000 get_capture calls asking for a 4K capture's
image, written through the real bridge whose output nobody reads. Prints the app's
resident memory at rest, its peak while the calls wait, and how long after
the client goes away the app stops working (CPU time no longer growing).

Run from the worktree root after scripts/build:
    scripts/with-display python3 bench/agent_backlog.py [path/to/bin]
It uses a temporary home; the first-use approval prompt is answered once."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_status  # noqa: E402  (Bridge, the approval clicker, app control)

CALLS = 3000


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wait_quiet(pid, limit_s, quiet_s=1.0):
    """Waits until the app's CPU time stops growing for quiet_s; returns the
    time that took from the call, or None past limit_s."""
    start = time.monotonic()
    before = cpu_seconds(pid)
    quiet_since = None
    while time.monotonic() - start < limit_s:
        time.sleep(0.1)
        now = cpu_seconds(pid)
        if now - before < 0.02:
            quiet_since = quiet_since or time.monotonic() - 0.1
            if time.monotonic() - quiet_since >= quiet_s:
                return quiet_since - start
        else:
            quiet_since = None
        before = now
    return None


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    try:
        history = os.path.join(home, ".local/share/Framelux/History")
        os.makedirs(history)
        subprocess.run(["convert", "-size", "3840x2160", "plasma:fractal", os.path.join(history, "Big 4K.png")],
                       check=True)
        bridge, first = agent_status.launch_approved(home, {"agentPolicies": {"history": "allow"}})
        if "result" not in first or first["result"]["isError"]:
            sys.exit("get_status failed: " + json.dumps(first))
        pid = agent_status.framelux_pids(home)[0]
        # At rest means after the launch's own work (the history indexing
        # the new capture's text, which takes seconds for a 4K picture):
        # it is neither the client's memory nor the client's work.
        if not wait_quiet(pid, 60):
            sys.exit("Framelux did not come to rest within 60 s of its launch")
        idle = rss_mb(pid)

        # Write every call and never read a reply.
        peak = idle
        stop = threading.Event()

        def watch():
            nonlocal peak
            while not stop.is_set():
                peak = max(peak, rss_mb(pid))
                time.sleep(0.05)

        watcher = threading.Thread(target=watch)
        watcher.start()
        for i in range(CALLS):
            message = {"jsonrpc": "2.0", "id": 1000 + i, "method": "tools/call",
                       "params": {"name": "get_capture",
                                  "arguments": {"capture_id": "Big 4K.png", "include_image": True}}}
            bridge.proc.stdin.write((json.dumps(message) + "\n").encode())
        bridge.proc.stdin.flush()
        # Wait until the app's memory stops growing for 3 s (or 60 s in all).
        deadline = time.monotonic() + 60
        last, steady = peak, time.monotonic()
        while time.monotonic() < deadline and time.monotonic() - steady < 3:
            time.sleep(0.2)
            if peak > last + 1:
                last, steady = peak, time.monotonic()
        waiting_peak = peak

        # The client goes away: how long until the app's CPU time stops growing?
        bridge.proc.kill()
        stopped_after = wait_quiet(pid, 30)
        stop.set()
        watcher.join()
        print(json.dumps({"bench": "3,000 unread get_capture calls (4K image) through the bridge",
                          "idle_rss_mb": round(idle, 1), "peak_rss_mb": round(waiting_peak, 1),
                          "peak_over_idle_mb": round(waiting_peak - idle, 1),
                          "work_stopped_after_close_s": round(stopped_after, 2) if stopped_after is not None else "over 30",
                          "rss_after_mb": round(rss_mb(pid), 1)}))
    finally:
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
