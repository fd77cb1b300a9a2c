#!/usr/bin/env python3
"""edit_video through framelux-mcp, as an MCP client app calls it, each edit
beside ffmpeg doing the same work, alternating in one run:

- 30 s of a 1080p30 recording trimmed to 720p beside
  `ffmpeg -ss -to -i ... -vf scale=-2:720 -c:v libx264` at the export
  engine's settings for that size (CRF 21, preset medium, AAC 192 kb/s);
- a styled edit (ocean, padding, wide) of the same 30 s beside an ffmpeg
  `scale,pad` graph with the same encoder (CRF 18, preset medium);
- a 10 s GIF beside `fps,scale,palettegen/paletteuse`.

ROUNDS calls each (default 5); EDITS picks some of them (a comma list of
trim, styled, gif; default all). Meanwhile a second client calls get_status
every 20 ms; its slowest answers are reported per edit (GUI stalls).

Run from the worktree root after scripts/build:
    scripts/with-display --new python3 bench/agent_edit.py [path/to/bin]
It uses a temporary home; the first-use approval prompt is answered with a
click."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_image_tools  # noqa: E402  (alternate, figures, timed)
import agent_status  # noqa: E402  (Bridge, the approval clicker, app control)

ROUNDS = int(os.environ.get("ROUNDS", "5"))
EDITS = os.environ.get("EDITS", "trim,styled,gif").split(",")
START, END = 5, 35


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    timed = agent_image_tools.timed
    try:
        history = os.path.join(home, ".local/share/Framelux/History")
        os.makedirs(history)
        source = os.path.join(history, "Recording 1080p.mp4")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30", "-f", "lavfi", "-i", "sine=f=440:r=48000",
               "-t", "40", "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", "-c:a",
               "aac", source)
        out = os.path.join(home, "theirs")
        os.makedirs(out)

        bridge, _ = agent_status.launch_approved(home, {"agentPolicies": {"history": "allow"}, "agentRedact": False})
        watcher = agent_status.Bridge(home)
        watcher.initialize()
        range_args = ["-ss", str(START), "-to", str(END), "-i", source]
        encoder = ["-c:v", "libx264", "-preset", "medium", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"]
        benches = [
            ("trim", "edit_video: 30 s of 1080p30 to 720p",
             {"capture_id": os.path.basename(source), "trim_start": START, "trim_end": END, "resolution": "720p",
              "codec": "h264"},
             ["ffmpeg", "-v", "error", "-y", *range_args, "-vf", "scale=-2:720", "-crf", "21", *encoder,
              os.path.join(out, "720p.mp4")],
             "ffmpeg -ss -to -i -vf scale=-2:720 -c:v libx264 -crf 21 -preset medium"),
            ("styled", "edit_video: 30 s of 1080p30 on ocean, padded, wide",
             {"capture_id": os.path.basename(source), "trim_start": START, "trim_end": END, "background": "ocean",
              "padding": 0.06, "shape": "wide", "codec": "h264"},
             ["ffmpeg", "-v", "error", "-y", *range_args, "-vf",
              "scale=trunc(iw*0.88/2)*2:-2,pad=1920:1080:(ow-iw)/2:(oh-ih)/2:color=0x2a6fb8", "-crf", "18",
              *encoder, os.path.join(out, "styled.mp4")],
             "ffmpeg scale,pad -c:v libx264 -crf 18 -preset medium"),
            ("gif", "edit_video: a 10 s GIF",
             {"capture_id": os.path.basename(source), "trim_start": START, "trim_end": START + 10, "output": "gif",
              "gif_fps": 10, "gif_max_width": 1200},
             ["ffmpeg", "-v", "error", "-y", "-ss", str(START), "-to", str(START + 10), "-i", source,
              "-filter_complex", "fps=10,scale=1200:-1:flags=lanczos,split[a][b];[a]palettegen[p];[b][p]paletteuse",
              os.path.join(out, "ten.gif")],
             "ffmpeg fps,scale,palettegen/paletteuse"),
        ]
        for key, name, arguments, theirs, described in benches:
            if key not in EDITS:
                continue
            run = agent_image_tools.alternate(bridge, watcher, "edit_video", arguments,
                                              lambda reply, theirs=theirs: timed(theirs), rounds=ROUNDS)
            figures = agent_image_tools.figures(name, *run)
            figures["theirs"] = described
            print(json.dumps(figures), flush=True)
        watcher.close()
        bridge.close()
    finally:
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
