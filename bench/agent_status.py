#!/usr/bin/env python3
"""tools/call get_status through framelux-mcp, as an MCP client app makes it:
p50 and p99 latency over 1,000 calls on one session, and the time from
starting the bridge (Framelux not running) to the first answered call.

Run from the worktree root after scripts/build:
    scripts/with-display python3 bench/agent_status.py [path/to/bin]
It uses a temporary home. The bridge is the real peer (no development
switch); the first-use approval prompt is answered once with a click."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin")


class Bridge:
    """framelux-mcp with the environment MCP client apps give it."""

    def __init__(self, home):
        env = {k: os.environ[k] for k in ("PATH", "USER", "SHELL", "TERM", "LOGNAME") if k in os.environ}
        env["HOME"] = home
        self.proc = subprocess.Popen([os.path.join(BIN, "framelux-mcp")], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.next_id = 0

    def request(self, method, params=None):
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params or {}}
        self.proc.stdin.write((json.dumps(message) + "\n").encode())
        self.proc.stdin.flush()
        while True:
            # Text, not bytes: json.loads on bytes decodes a large reply
            # several times slower than the parse itself.
            reply = json.loads(self.proc.stdout.readline().decode())
            if reply.get("id") == self.next_id:
                return reply

    def initialize(self):
        self.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                    "clientInfo": {"name": "bench-agent", "version": "1"}})

    def status(self):
        return self.request("tools/call", {"name": "get_status", "arguments": {}})

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(5)


def click_allow_when_prompted(stop):
    """Clicks "Allow" on the approval panel (the 420-point-wide window)."""
    while not stop.is_set():
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "framelux"],
                             capture_output=True, text=True).stdout.split()
        for wid in ids:
            geo = dict(line.split("=") for line in subprocess.run(
                ["xdotool", "getwindowgeometry", "--shell", wid], capture_output=True, text=True).stdout.split())
            if geo.get("WIDTH") == "420":
                x, y = int(geo["X"]) + 420 - 56, int(geo["Y"]) + int(geo["HEIGHT"]) - 28
                subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])
                return
        time.sleep(0.1)


def framelux_pids(home):
    # The `framelux` launcher execs the application in its own process.
    exe = os.path.realpath(os.path.join(BIN, "framelux-app"))
    pids = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.path.realpath(f"/proc/{entry}/exe") == exe and \
                    f"HOME={home}".encode() in open(f"/proc/{entry}/environ", "rb").read().split(b"\0"):
                pids.append(int(entry))
        except OSError:
            pass
    return pids


def stop_app(home):
    for pid in framelux_pids(home):
        os.kill(pid, 15)
    deadline = time.monotonic() + 15
    while framelux_pids(home):
        if time.monotonic() > deadline:
            for pid in framelux_pids(home):
                os.kill(pid, 9)
        time.sleep(0.05)


def private_environment(home):
    """This user's session environment with a home, folders and a runtime
    folder of its own, as the C++ benches set up: the instance lock then
    lies in `home`, so the launch never hands off to a Framelux the user
    (or another bench) already runs."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    runtime = os.path.join(home, "run")
    os.makedirs(runtime, exist_ok=True)
    os.chmod(runtime, 0o700)
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"), XDG_RUNTIME_DIR=runtime)
    return env


def launch_approved(home, settings=None):
    """Starts Framelux from the desktop session with HOME at `home` (and
    `settings` written first), opens a bridge session and approves it on
    the prompt. Returns the bridge and the reply of its first get_status."""
    if settings is not None:
        os.makedirs(os.path.join(home, ".config/Framelux"), exist_ok=True)
        with open(os.path.join(home, ".config/Framelux/Framelux.json"), "w") as f:
            json.dump(settings, f)
    subprocess.Popen([os.path.join(BIN, "framelux"), "--background"], env=private_environment(home),
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sock = os.path.join(home, ".local/share/Framelux/agent.sock")
    deadline = time.monotonic() + 30
    while not os.path.exists(sock):
        if time.monotonic() > deadline:
            sys.exit("Framelux did not open its agent socket at " + sock)
        time.sleep(0.05)
    bridge = Bridge(home)
    bridge.initialize()
    stop = threading.Event()
    clicker = threading.Thread(target=click_allow_when_prompted, args=(stop,))
    clicker.start()
    first = bridge.status()
    stop.set()
    clicker.join()
    return bridge, first


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    try:
        # Framelux runs once from the desktop session, which records what
        # a Framelux started by the bridge later needs (display, folders);
        # the first session gets approved by the user.
        bridge, first = launch_approved(home)
        if "result" not in first or first["result"]["isError"]:
            sys.exit("get_status failed: " + json.dumps(first))

        samples = []
        for _ in range(1000):
            start = time.perf_counter()
            bridge.status()
            samples.append((time.perf_counter() - start) * 1000)
        bridge.close()
        samples.sort()
        print(json.dumps({"bench": "tools/call get_status through the bridge", "calls": len(samples),
                          "p50_ms": round(samples[len(samples) // 2], 3),
                          "p99_ms": round(samples[int(len(samples) * 0.99) - 1], 3)}))

        # Cold start: Framelux not running, the bridge starts it.
        stop_app(home)
        start = time.perf_counter()
        bridge = Bridge(home)
        bridge.initialize()
        reply = bridge.status()
        elapsed = time.perf_counter() - start
        bridge.close()
        print(json.dumps({"bench": "bridge start to first answered get_status (Framelux not running)",
                          "seconds": round(elapsed, 3), "isError": reply["result"]["isError"]}))
    finally:
        stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
