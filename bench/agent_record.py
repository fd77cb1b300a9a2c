#!/usr/bin/env python3
"""record_screen through framelux-mcp, as an MCP client app calls it, beside
the command-line tools doing the same work, alternating in one run:

- ours: record_screen of 10 s of the whole 1080p display at 30 fps with
  system audio, no countdown, no control bar, with its preview frame;
- theirs: `ffmpeg -f x11grab -framerate 30 -t 10 ... -f pulse ...` to an
  H.264/AAC movie, then `ffprobe` and one JPEG frame of it.

Each side reports the time beyond the 10 recorded seconds, the CPU seconds
its processes spent, and the frames its movie is short of 300 (dropped).
Meanwhile a second client calls get_status every 20 ms; its slowest
answers are the GUI stalls. ROUNDS rounds (default 5).

Run from the worktree root after scripts/build, with a PulseAudio server of
its own:
    scripts/with-display --new bash -c '. bench/private-pulse.sh && start_private_pulse && python3 bench/agent_record.py'
It uses a temporary home; the first-use approval prompt is answered with a
click."""
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_image_tools  # noqa: E402  (percentile)
import agent_status  # noqa: E402  (Bridge, the approval clicker, app control)

ROUNDS = int(os.environ.get("ROUNDS", "5"))
SECONDS = 10
FPS = 30


def cpu_of(pids):
    """User and system CPU seconds of the processes so far."""
    total = 0.0
    for pid in pids:
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            pass
    return total


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def frames_of(movie):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                          "stream=nb_read_frames", "-of", "csv=p=0", movie], capture_output=True, text=True).stdout
    return int(out.strip() or 0)


def gaps_inside(movie):
    """Frames missing between the movie's first and last frame (ticks whose
    time stamps are absent); the rest of a short movie is at its ends."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                          "frame=best_effort_timestamp_time", "-of", "csv=p=0", movie],
                         capture_output=True, text=True).stdout.split()
    stamps = sorted(float(t.strip(",")) for t in out if t.strip(","))
    return sum(max(0, round((b - a) * FPS) - 1) for a, b in zip(stamps, stamps[1:]))


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    try:
        settings = {"agentPolicies": {"record": "allow", "history": "allow"}, "recCountdown": 0,
                    "showQuickAccess": False, "captureSound": False, "recShowHUD": False}
        bridge, first = agent_status.launch_approved(home, settings)
        display = first and json.loads(first["result"]["content"][0]["text"])["displays"][0]
        width, height = display["pixels"]["width"], display["pixels"]["height"]
        pids = agent_status.framelux_pids(home)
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
        ours = {"beyond": [], "cpu": [], "dropped": [], "inside": []}
        theirs = {"beyond": [], "cpu": [], "dropped": []}
        arguments = {"duration_seconds": SECONDS, "countdown": 0, "system_audio": True, "show_controls": False,
                     "fps": FPS, "max_resolution": "1080p"}
        try:
            for n in range(ROUNDS):
                cpu = cpu_of(pids)
                start = time.perf_counter()
                reply = bridge.request("tools/call", {"name": "record_screen", "arguments": arguments})
                ours["beyond"].append(time.perf_counter() - start - SECONDS)
                ours["cpu"].append(cpu_of(pids) - cpu)
                if reply["result"]["isError"]:
                    sys.exit("record_screen failed: " + json.dumps(reply)[:500])
                movie = json.loads(reply["result"]["content"][0]["text"])["path"]
                ours["dropped"].append(max(0, SECONDS * FPS - frames_of(movie)))
                ours["inside"].append(gaps_inside(movie))

                out = os.path.join(home, "theirs%d.mp4" % n)
                cpu = children_cpu()
                start = time.perf_counter()
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-framerate", str(FPS), "-video_size",
                                f"{width}x{height}", "-i", os.environ["DISPLAY"], "-f", "pulse", "-i", "sys.monitor",
                                "-t", str(SECONDS), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                "-c:a", "aac", out], check=True)
                subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", out], check=True,
                               stdout=subprocess.DEVNULL)
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", "1", "-i", out, "-frames:v", "1",
                                os.path.join(home, "theirs.jpg")], check=True)
                theirs["beyond"].append(time.perf_counter() - start - SECONDS)
                theirs["cpu"].append(children_cpu() - cpu)
                theirs["dropped"].append(max(0, SECONDS * FPS - frames_of(out)))
        finally:
            stop.set()
            poller.join()
        median = statistics.median
        figures = {
            "bench": "record_screen 10 s, %dx%d at %d fps, system audio" % (width, height, FPS), "rounds": ROUNDS,
            "beyond_10s_s": [round(median(ours["beyond"]), 2), round(min(ours["beyond"]), 2), round(max(ours["beyond"]), 2)],
            "theirs_beyond_10s_s": [round(median(theirs["beyond"]), 2), round(min(theirs["beyond"]), 2),
                                    round(max(theirs["beyond"]), 2)],
            "beyond_ours_over_theirs": round(median(ours["beyond"]) / max(median(theirs["beyond"]), 1e-3), 2),
            "cpu_s": round(median(ours["cpu"]), 2), "theirs_cpu_s": round(median(theirs["cpu"]), 2),
            "cpu_ours_over_theirs": round(median(ours["cpu"]) / max(median(theirs["cpu"]), 1e-3), 2),
            "dropped_frames": ours["dropped"], "of_them_gaps_inside": ours["inside"],
            "theirs_dropped_frames": theirs["dropped"],
            "get_status_calls": len(waits), "get_status_p99_ms": round(agent_image_tools.percentile(waits, 0.99), 1),
            "get_status_max_ms": round(max(waits), 1), "load": os.getloadavg()[0],
            "theirs": "ffmpeg -f x11grab -f pulse -t 10 + ffprobe + one JPEG frame",
        }
        print(json.dumps(figures), flush=True)
        watcher.close()
        bridge.close()
    finally:
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
