#!/usr/bin/env bash
# "Send to Framelux" against the ways it competes with, alternating, in one
# run on a fresh display and home (bench/share.sh [rounds], default 9):
#   1. framelux-share a.png against framelux a.png (Open With): command to
#      a newly mapped editor window, the app already running;
#   2. the share's own run against framelux LINK: start to exit, app up;
#   3. a 1 GB movie in $TMPDIR copied into the inbox against cp, as
#      throughput (the app's socket answered by a stand-in, so only the
#      copy is timed).
# Build first (scripts/build --target framelux-share framelux).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
FRAMELUX_SCREEN=1920x1080x24 exec "$root/scripts/with-display" --new python3 - "$build/bin" "${1:-9}" <<'PY'
import os, shutil, socket, statistics, subprocess, sys, tempfile, threading, time, urllib.parse

bin_dir, rounds = sys.argv[1], int(sys.argv[2])
home = tempfile.mkdtemp(prefix="share-bench-")
tmp = tempfile.mkdtemp(prefix="share-bench-tmp-")
env = dict(os.environ, HOME=home, XDG_DATA_HOME=home + "/.local/share", XDG_CONFIG_HOME=home + "/.config",
           XDG_CACHE_HOME=home + "/.cache", XDG_RUNTIME_DIR=home + "/run", TMPDIR=tmp)
os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
share, framelux = os.path.join(bin_dir, "framelux-share"), os.path.join(bin_dir, "framelux")

def editors():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Framelux · Annotate$"],
                         capture_output=True, text=True).stdout
    return len(out.split())

def summary(name, ours, theirs, unit="s", higher_better=False):
    ratios = [o / t for o, t in zip(ours, theirs)]
    print(f"{name}: ours median {statistics.median(ours):.3f} {unit} (min {min(ours):.3f}, max {max(ours):.3f}); "
          f"theirs median {statistics.median(theirs):.3f} {unit} (min {min(theirs):.3f}, max {max(theirs):.3f}); "
          f"ours/theirs median {statistics.median(ratios):.2f} (min {min(ratios):.2f}, max {max(ratios):.2f})")

app = subprocess.Popen([framelux, "--background"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    sock = env["XDG_RUNTIME_DIR"] + "/framelux/instance.sock"
    for _ in range(600):
        if os.path.exists(sock): break
        time.sleep(0.05)
    image = os.path.join(home, "a.png")
    subprocess.run(["convert", "-size", "1200x800", "plasma:", image], check=True)
    time.sleep(2)  # the app settles after its launch

    def to_mapped(cmd):
        before = editors()
        start = time.perf_counter()
        subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL)
        while editors() <= before: time.sleep(0.002)
        return time.perf_counter() - start

    def run_time(cmd):
        start = time.perf_counter()
        subprocess.run(cmd, env=env, check=True, stdout=subprocess.DEVNULL)
        took = time.perf_counter() - start
        return took

    link = "framelux://open-file?path=" + urllib.parse.quote(image, safe="/")
    mapped_ours, mapped_theirs, own_ours, own_theirs = [], [], [], []
    for _ in range(rounds):
        mapped_ours.append(to_mapped([share, image]))
        mapped_theirs.append(to_mapped([framelux, image]))
    for _ in range(rounds):
        own_ours.append(run_time([share, image]))
        own_theirs.append(run_time([framelux, link]))
    summary("editor mapped: framelux-share a.png / framelux a.png", mapped_ours, mapped_theirs)
    summary("own run, app up: framelux-share a.png / framelux LINK", own_ours, own_theirs)
finally:
    app.terminate()
    app.wait()
    time.sleep(0.5)

# 3. The copy alone: a stand-in answers on the app's socket.
sock = env["XDG_RUNTIME_DIR"] + "/framelux/instance.sock"
try: os.unlink(sock)
except FileNotFoundError: pass
server = socket.socket(socket.AF_UNIX)
server.bind(sock)
server.listen(8)
def answer():
    while True:
        try: conn, _ = server.accept()
        except OSError: return
        data = b""
        while True:
            chunk = conn.recv(65536)
            if not chunk: break
            data += chunk
            if data.endswith(b"\n") and b'"more":true' not in data.split(b"\n")[-2]: break
        conn.sendall(b"ok\n")
        conn.close()
threading.Thread(target=answer, daemon=True).start()
movie = os.path.join(tmp, "movie.mp4")
with open(movie, "wb") as f:
    f.write(b"\0\0\0\x18ftypisom\0\0\0\0isomiso2")
    block = os.urandom(1 << 20)
    for _ in range(1024): f.write(block)
size = os.path.getsize(movie)
inbox = env["XDG_CACHE_HOME"] + "/Framelux/Share"
copy_ours, copy_theirs = [], []
target = os.path.join(env["XDG_CACHE_HOME"], "cp-copy.mp4")
for _ in range(rounds):
    start = time.perf_counter()
    subprocess.run([share, movie], env=dict(env, DISPLAY=""), check=True)
    copy_ours.append(size / (time.perf_counter() - start) / 1e6)
    for name in os.listdir(inbox): os.unlink(os.path.join(inbox, name))
    start = time.perf_counter()
    subprocess.run(["cp", movie, target], check=True)
    copy_theirs.append(size / (time.perf_counter() - start) / 1e6)
    os.unlink(target)
summary("1 GB from $TMPDIR into the inbox, MB/s: framelux-share / cp", copy_ours, copy_theirs, "MB/s", True)
server.close()
shutil.rmtree(home, ignore_errors=True)
shutil.rmtree(tmp, ignore_errors=True)
PY
