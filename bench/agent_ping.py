#!/usr/bin/env python3
"""Agent socket round trips: ping over one connection and over 50 concurrent
connections (requests per second, p99 latency), the accept rate (connect,
ping, close, one after another), and ping latency on a second connection
while a 32 MB message is being read and parsed.

Run from the worktree root after scripts/build:
    scripts/with-display python3 bench/agent_ping.py [path/to/framelux]
    scripts/with-display python3 bench/agent_ping.py path/to/framelux --against path/to/other/framelux [rounds]
The second form runs both side by side, alternating rounds (ours, theirs,
ours, ...), and prints ours / theirs with median and spread per measure.
It starts its own Framelux with a temporary home and the development peer
switch on (the bench client is Python, not the bridge)."""
import json
import multiprocessing
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
APP = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin", "framelux")


def start_app(home, app_path=None):
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
               XDG_RUNTIME_DIR=home + "/run", FRAMELUX_AGENT_TRUST_ANY_PEER="1")
    os.makedirs(home + "/run", mode=0o700)
    app = subprocess.Popen([app_path or APP, "--background", "--agent-launch"], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    path = home + "/data/Framelux/agent.sock"
    for _ in range(200):
        try:
            probe = socket.socket(socket.AF_UNIX)
            probe.connect(path)
            probe.close()
            return app, path
        except OSError:
            time.sleep(0.05)
    app.kill()
    sys.exit("framelux did not open the agent socket")


class Client:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(path)
        self.file = self.sock.makefile("rb")

    def ping(self, i):
        start = time.perf_counter()
        self.sock.sendall(b'{"jsonrpc":"2.0","id":%d,"method":"ping"}\n' % i)
        reply = self.file.readline()
        assert b'"id":%d' % i in reply, reply
        return time.perf_counter() - start


def p99(samples):
    samples = sorted(samples)
    return samples[int(len(samples) * 0.99)] * 1000


def one_connection(path, seconds=2.0):
    client = Client(path)
    for i in range(200):
        client.ping(i)
    samples, end, i = [], time.perf_counter() + seconds, 0
    started = time.perf_counter()
    while time.perf_counter() < end:
        samples.append(client.ping(i))
        i += 1
    return len(samples) / (time.perf_counter() - started), p99(samples)


def run_client(path, per_client, barrier, results):
    client = Client(path)
    barrier.wait()
    results.put([client.ping(i) for i in range(per_client)])


def many_connections(path, count=50, per_client=1000):
    # One process per connection, so the client's own interpreter lock does
    # not show up as server latency.
    ctx = multiprocessing.get_context("fork")
    barrier = ctx.Barrier(count + 1)
    results = ctx.Queue()
    procs = [ctx.Process(target=run_client, args=(path, per_client, barrier, results)) for _ in range(count)]
    for p in procs:
        p.start()
    barrier.wait()
    started = time.perf_counter()
    everything = []
    for _ in procs:
        everything += results.get()
    elapsed = time.perf_counter() - started
    for p in procs:
        p.join()
    return len(everything) / elapsed, p99(everything)


def accept_rate(path, seconds=2.0):
    count, end = 0, time.perf_counter() + seconds
    started = time.perf_counter()
    while time.perf_counter() < end:
        client = Client(path)
        client.ping(count)
        client.sock.close()
        count += 1
    return count / (time.perf_counter() - started)


def big_message(path, megabytes=32):
    big = Client(path)
    pinger = Client(path)
    line = b'{"jsonrpc":"2.0","id":"big","method":"ping","params":{"pad":"' + b"p" * (megabytes << 20) + b'"}}\n'
    done = threading.Event()
    worst = [0.0]

    def ping_meanwhile():
        i = 0
        while not done.is_set():
            worst[0] = max(worst[0], pinger.ping(i))
            i += 1
            time.sleep(0.005)

    t = threading.Thread(target=ping_meanwhile)
    t.start()
    started = time.perf_counter()
    big.sock.sendall(line)
    reply = big.file.readline()
    elapsed = time.perf_counter() - started
    done.set()
    t.join()
    assert b'"big"' in reply
    return elapsed, worst[0] * 1000


def spread(values):
    values = sorted(values)
    return [round(values[len(values) // 4], 3), round(values[(3 * len(values)) // 4], 3)]


def compare(ours_path, theirs_path, rounds):
    import statistics
    measures = {
        "ping, one connection (requests/s)": lambda path: one_connection(path, 1.0)[0],
        "ping, 50 connections (requests/s)": lambda path: many_connections(path, 50, 200)[0],
        "connect, ping, close (connections/s)": lambda path: accept_rate(path, 1.0),
    }
    with tempfile.TemporaryDirectory() as home_ours, tempfile.TemporaryDirectory() as home_theirs:
        apps = {"ours": start_app(home_ours, ours_path), "theirs": start_app(home_theirs, theirs_path)}
        try:
            results = {name: {"ours": [], "theirs": []} for name in measures}
            for r in range(rounds):
                order = ["ours", "theirs"] if r % 2 == 0 else ["theirs", "ours"]
                for name, measure in measures.items():
                    for who in order:
                        results[name][who].append(measure(apps[who][1]))
            for name, by in results.items():
                ratios = [o / t for o, t in zip(by["ours"], by["theirs"])]
                print(json.dumps({"bench": name, "ours_median": round(statistics.median(by["ours"])),
                                  "theirs_median": round(statistics.median(by["theirs"])),
                                  "ours_over_theirs_median": round(statistics.median(ratios), 3),
                                  "ours_over_theirs_spread": spread(ratios)}))
            for who in ("ours", "theirs"):
                elapsed, worst = big_message(apps[who][1])
                print(json.dumps({"bench": "32 MB message", "app": who, "answered_after_s": round(elapsed, 3),
                                  "worst_ping_meanwhile_ms": round(worst, 3)}))
        finally:
            for app, _ in apps.values():
                app.terminate()
                app.wait(10)


def main():
    if "--against" in sys.argv:
        at = sys.argv.index("--against")
        rounds = int(sys.argv[at + 2]) if len(sys.argv) > at + 2 else 7
        compare(sys.argv[1] if at > 1 else APP, sys.argv[at + 1], rounds)
        return
    with tempfile.TemporaryDirectory() as home:
        app, path = start_app(home)
        try:
            rps, latency = one_connection(path)
            print(json.dumps({"bench": "ping, one connection", "requests_per_s": round(rps), "p99_ms": round(latency, 3)}))
            rps, latency = many_connections(path)
            print(json.dumps({"bench": "ping, 50 connections", "requests_per_s": round(rps), "p99_ms": round(latency, 3)}))
            rate = accept_rate(path)
            print(json.dumps({"bench": "connect, ping, close", "connections_per_s": round(rate)}))
            elapsed, worst = big_message(path)
            print(json.dumps({"bench": "32 MB message", "answered_after_s": round(elapsed, 3),
                              "worst_ping_meanwhile_ms": round(worst, 3)}))
        finally:
            app.terminate()
            app.wait(10)


if __name__ == "__main__":
    main()
