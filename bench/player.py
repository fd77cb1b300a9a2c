#!/usr/bin/env python3
"""Movie playback: our bare player view (build/bin/PlayerBench) against ffplay
at 1280x720, on the current display and sound server (bench/player.sh sets
both up). Runs alternate ours, theirs, ours, ...

Per side: CPU seconds per played second (player + X server), dropped frames,
the A/V offset (the first AV_SECONDS of the movie, alternating, watched on
the screen and heard on the output's monitor by bench/avsync.py watch, next
to avsync.py's own flash-and-beep client as the probe's zero), and the
latency of seeks from a click (ours: the scrubber, exact; ffplay: right
click, key frame) to the target's flash on the screen. Prints median and
spread of each, and ours / ffplay's.

    player.py BUILD_BIN SECONDS RUNS [AV_RUNS [AV_SECONDS]]   (3, 20)"""
import ctypes
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, ROOT)
import avsync  # noqa: E402


def make_movie(path, seconds):
    # 1080p30 H.264, a key frame each second, the whole frame white for 0.2 s
    # as a 1 kHz beep sounds, once a second; a moving pattern otherwise. A
    # box in the middle is red through odd seconds and blue through even
    # ones, flash or not: the seek probe reads which second is on screen.
    video = ("testsrc2=s=1920x1080:r=30:d=%d,eq=brightness=-0.3,"
             "drawbox=x=0:y=0:w=iw:h=ih:c=white:t=fill:enable='lt(mod(t,1),0.2)',"
             "drawbox=x=860:y=440:w=200:h=200:c=red:t=fill:enable='eq(mod(floor(t),2),1)',"
             "drawbox=x=860:y=440:w=200:h=200:c=blue:t=fill:enable='eq(mod(floor(t),2),0)'" % seconds)
    audio = "aevalsrc='if(lt(mod(t,1),0.2),0.5*sin(2*PI*1000*t),0)':s=48000:d=%d" % seconds
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", video, "-f", "lavfi", "-i", audio,
                    "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-sc_threshold", "0", "-bf", "0",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", path], check=True)


def cpu_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def xserver_pid():
    return int(os.environ.get("FRAMELUX_XSERVER_PID", "0"))


def run_and_time(argv):
    """Runs a player to its end; CPU (player + X server), its output."""
    x0 = cpu_of(xserver_pid())
    # The output goes to files, not pipes: a player that writes more than a
    # pipe holds (ffplay's -stats) would block on a pipe nobody reads while
    # we wait for it to end.
    with tempfile.TemporaryFile("w+") as out_file, tempfile.TemporaryFile("w+") as err_file:
        p = subprocess.Popen(argv, stdout=out_file, stderr=err_file, text=True)
        _, status, usage = os.wait4(p.pid, 0)
        out_file.seek(0)
        err_file.seek(0)
        out, err = out_file.read(), err_file.read()
    cpu = usage.ru_utime + usage.ru_stime + cpu_of(xserver_pid()) - x0
    return cpu, out, err


def av_offsets(argv, seconds):
    """Sound after picture, ms, for each flash of a player's first `seconds`
    (the player is stopped then). The movie's first flash is left out: its
    frame shows as soon as the movie is loaded, before playback starts."""
    with tempfile.TemporaryFile("w+") as out:
        p = subprocess.Popen(argv, stdout=out, stderr=out)
        # A point of the frame away from the middle box, inside both windows.
        flashes, beeps = avsync.watch(seconds, 320, 180)
        p.terminate()
        p.wait()
    return avsync.pair(flashes[1:], beeps)


class Screen:
    """One pixel of the screen, read straight from the X server."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XGetPixel.restype = ctypes.c_ulong
        self.x.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(None)
        self.root = self.x.XDefaultRootWindow(self.dpy)

    def rgb(self, px, py):
        image = self.x.XGetImage(self.dpy, self.root, px, py, 1, 1, 0xFFFFFFFF, 2)
        if not image:
            return 0, 0, 0
        value = self.x.XGetPixel(image, 0, 0)
        self.x.XFree(image)
        return (value >> 16) & 255, (value >> 8) & 255, value & 255

    def second(self, px, py):
        """The parity of the second the middle box shows: 1 red, 0 blue,
        None for anything else (no movie yet)."""
        r, g, b = self.rgb(px, py)
        if r > 180 and g < 90 and b < 90:
            return 1
        if b > 180 and r < 90 and g < 90:
            return 0
        return None


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], check=True, capture_output=True,
                          text=True).stdout


def window_of(pid):
    """The geometry (x, y, w, h) of the visible window of process `pid`,
    waiting for it to be mapped."""
    wid = xdotool("search", "--sync", "--onlyvisible", "--pid", pid).split()[0]
    shell = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", wid).split())
    return int(shell["X"]), int(shell["Y"]), int(shell["WIDTH"]), int(shell["HEIGHT"])


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.002)
    return False


def seek_latencies(screen, probe, click, targets):
    """Seconds from each click to the target's second on screen. Each
    target is in an odd second; a seek to 0.3 s (an even one, whose key
    frame is 0) comes first. None for a seek that never showed."""
    out = []
    for target in targets:
        click(0.3)
        if not wait_for(lambda: screen.second(*probe) == 0, 5):
            print("  seek to 0.3 s never showed", flush=True)
        start = time.monotonic()
        click(target)
        shown = wait_for(lambda: screen.second(*probe) == 1, 5)
        out.append(time.monotonic() - start if shown else None)
        print("  seek to %.1f s: %s" % (target, "%.0f ms" % (out[-1] * 1000) if shown else "never shown"),
              flush=True)
    return out


def summary(values):
    return statistics.median(values), max(values) - min(values)


def main():
    binary, seconds, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    av_runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    av_seconds = min(seconds, int(sys.argv[5]) if len(sys.argv) > 5 else 20)
    work = tempfile.mkdtemp(prefix="framelux-player-bench-")
    movie = os.path.join(work, "movie.mp4")
    make_movie(movie, seconds)
    ours = [os.path.join(binary, "PlayerBench"), "play", movie]
    theirs = ["ffplay", "-v", "info", "-stats", "-autoexit", "-noborder", "-left", "0", "-top", "0",
              "-x", "1280", "-y", "720", movie]
    results = {"ours": {"cpu": [], "drops": []}, "theirs": {"cpu": [], "drops": []}}
    for run in range(runs):
        for side, argv in (("ours", ours), ("theirs", theirs)):
            cpu, out, err = run_and_time(argv)
            if side == "ours":
                m = re.search(r"dropped (\d+)", out)
                drops = int(m.group(1)) if m else -1
            else:
                found = re.findall(r"fd=\s*(\d+)", err)
                drops = int(found[-1]) if found else -1
            results[side]["cpu"].append(cpu / seconds)
            results[side]["drops"].append(drops)
            print("run %d %s: %.3f CPU s per s, %d dropped" % (run + 1, side, cpu / seconds, drops), flush=True)

    # A/V: each run's median per side, alternating; the flash-and-beep
    # client (picture and sound started together, 10 ms of pacat latency)
    # shows what the probe itself reads.
    client = [sys.executable, os.path.join(ROOT, "avsync.py"), "play", str(av_seconds + 5)]
    offsets = {"client": [], "ours": [], "theirs": []}
    for run in range(av_runs):
        for side, argv in (("client", client), ("ours", ours), ("theirs", theirs)):
            found = av_offsets(argv, av_seconds)
            if found:
                offsets[side].append(statistics.median(found))
                print("A/V run %d %s: sound after picture %.1f ms (spread %.1f, %d flashes: %s), load %.1f"
                      % (run + 1, side, statistics.median(found), max(found) - min(found), len(found),
                         " ".join("%.0f" % v for v in found), os.getloadavg()[0]), flush=True)
            else:
                print("A/V run %d %s: no flash with a beep, load %.1f" % (run + 1, side, os.getloadavg()[0]),
                      flush=True)

    screen = Screen()
    targets = [float(k) + 0.1 for k in range(3, min(seconds - 1, 3 + 2 * runs), 2)]
    seeks = {}
    # Ours: paused, left clicks on the scrubber (exact seeks).
    p = subprocess.Popen([os.path.join(binary, "PlayerBench"), "seek", movie], stdout=subprocess.PIPE, text=True)
    sx, sy, sw, sh = map(int, p.stdout.readline().split()[1:])
    x, y, w, h = window_of(p.pid)
    probe = (x + w // 2, y + h // 2)
    if not wait_for(lambda: screen.second(*probe) is not None, 20):
        print("our first frame never showed", flush=True)
    row = y + sy + sh // 2
    xdotool("mousemove", x + sx + sw // 2, row)
    seeks["ours"] = seek_latencies(screen, probe, lambda t: xdotool("mousemove", int(x + sx + sw * t / seconds), row,
                                                                     "click", 1), targets)
    p.terminate()
    p.wait()
    # ffplay: paused, right clicks (the nearest key frame, one each second).
    p = subprocess.Popen(theirs[:-1] + ["-autoexit", movie], stderr=subprocess.DEVNULL)
    x, y, w, h = window_of(p.pid)
    probe = (x + w // 2, y + h // 2)
    if not wait_for(lambda: screen.second(*probe) is not None, 20):
        print("ffplay's first frame never showed", flush=True)
    xdotool("mousemove", probe[0], probe[1], "key", "p")
    seeks["theirs"] = seek_latencies(screen, probe, lambda t: xdotool("mousemove", x + int(w * t / seconds), probe[1],
                                                                       "click", 3), targets)
    p.terminate()
    p.wait()

    load = os.getloadavg()
    print("\nload average %.1f %.1f %.1f" % load)
    for name, key in (("CPU s per played s", "cpu"), ("dropped frames", "drops")):
        o, t = summary(results["ours"][key]), summary(results["theirs"][key])
        ratio = o[0] / t[0] if t[0] else float("nan")
        print("%s: ours %.3f (spread %.3f), ffplay %.3f (spread %.3f), ours / ffplay %.2f" % (name, o[0], o[1],
                                                                                          t[0], t[1], ratio))
    if offsets["ours"] and offsets["theirs"]:
        o, t = summary(offsets["ours"]), summary(offsets["theirs"])
        print("A/V offset ms (sound after picture): ours %.1f (spread %.1f), ffplay %.1f (spread %.1f), "
              "ours - ffplay %.1f; probe's zero (client) %s" % (o[0], o[1], t[0], t[1], o[0] - t[0],
              "%.1f" % statistics.median(offsets["client"]) if offsets["client"] else "none"))
    else:
        print("A/V offset: not measured (runs with flashes and beeps: ours %d, ffplay %d)"
              % (len(offsets["ours"]), len(offsets["theirs"])))
    shutil.rmtree(work, ignore_errors=True)
    shown = {side: [v for v in seeks[side] if v is not None] for side in seeks}
    if shown["ours"] and shown["theirs"]:
        o, t = summary(shown["ours"]), summary(shown["theirs"])
        print("seek to frame on screen, ms: ours %.0f (spread %.0f), ffplay %.0f (spread %.0f), ours / ffplay %.2f"
              " (shown %d/%d, %d/%d)" % (o[0] * 1000, o[1] * 1000, t[0] * 1000, t[1] * 1000, o[0] / t[0],
                                         len(shown["ours"]), len(targets), len(shown["theirs"]), len(targets)))
    else:
        print("seek to frame on screen: no seek showed (ours %d, ffplay %d of %d)"
              % (len(shown["ours"]), len(shown["theirs"]), len(targets)))


if __name__ == "__main__":
    main()
