#!/usr/bin/env python3
"""video_info and transcribe_recording through framelux-mcp, as an MCP client
app calls them, each beside the command-line tools doing the same work,
alternating in one run:

- video_info with 8 stills of a 4K HEVC movie beside `ffprobe -show_streams`
  and eight `ffmpeg -ss t -i ... -frames:v 1` (one PNG each);
- transcribe_recording (redo) of 60 s of speech beside ffmpeg to a 16 kHz
  WAV and `pocketsphinx_continuous`; the words of both are compared.

ROUNDS calls each (default 5). Meanwhile a second client calls get_status
every 20 ms; its slowest answers are reported per tool (GUI stalls).

Run from the worktree root after scripts/build:
    scripts/with-display --new python3 bench/agent_video.py [path/to/bin]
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
import agent_image_tools  # noqa: E402  (alternate, figures, timed)
import agent_status  # noqa: E402  (Bridge, the approval clicker, app control)

ROUNDS = int(os.environ.get("ROUNDS", "5"))
TIMES = [0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5]
SENTENCES = ("The quick brown fox jumps over the lazy dog. Please open the settings window and choose a new "
             "color for the background. We will meet again on the third of March at noon. ")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def words_of(reply):
    return [w for line in reply["lines"] for w in line["text"].split()]


def pocketsphinx(movie, raw):
    # Raw samples: pocketsphinx_continuous skips a fixed 44-byte WAV header,
    # shorter than FFmpeg's, and would hear the rest of it as sound.
    ffmpeg("-i", movie, "-ac", "1", "-ar", "16000", "-f", "s16le", raw)
    out = subprocess.run(["pocketsphinx_continuous", "-infile", raw, "-logfn", "/dev/null"], check=True,
                         capture_output=True, text=True).stdout
    return [w for w in out.split() if not w.startswith("<") and not w.startswith("[")]


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    timed = agent_image_tools.timed
    try:
        history = os.path.join(home, ".local/share/Framelux/History")
        os.makedirs(history)
        uhd = os.path.join(home, "uhd.mov")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30", "-t", "8", "-c:v", "libx265", "-preset",
               "ultrafast", "-tag:v", "hvc1", "-pix_fmt", "yuv420p", uhd)
        wav = os.path.join(home, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "140", "-w", wav, SENTENCES * 6], check=True)
        speech = os.path.join(history, "Speech.mov")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=10", "-i", wav, "-t", "60", "-shortest", "-c:v",
               "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", speech)

        bridge, _ = agent_status.launch_approved(home, {"agentPolicies": {"history": "allow"}, "agentRedact": False})
        watcher = agent_status.Bridge(home)
        watcher.initialize()
        stills = os.path.join(home, "stills")
        os.makedirs(stills)

        def theirs_stills(reply):
            if len(reply.get("frames_shown_at", [])) != len(TIMES):
                sys.exit("video_info gave %s" % reply.get("frames_shown_at"))
            spent = timed(["ffprobe", "-v", "error", "-show_streams", uhd])
            for i, t in enumerate(TIMES):
                spent += timed(["ffmpeg", "-v", "error", "-y", "-ss", str(t), "-i", uhd, "-frames:v", "1",
                                os.path.join(stills, "%d.png" % i)])
            return spent

        run = agent_image_tools.alternate(bridge, watcher, "video_info", {"path": uhd, "frames": TIMES}, theirs_stills,
                                          rounds=ROUNDS)
        figures = agent_image_tools.figures("video_info with 8 stills of a 4K HEVC movie", *run)
        figures["theirs"] = "ffprobe -show_streams + 8 x ffmpeg -ss t -frames:v 1"
        print(json.dumps(figures), flush=True)

        heard = {}

        def theirs_words(reply):
            heard["ours"] = words_of(reply)
            start = time.perf_counter()
            heard["theirs"] = pocketsphinx(speech, os.path.join(home, "speech16k.raw"))
            return (time.perf_counter() - start) * 1000

        run = agent_image_tools.alternate(bridge, watcher, "transcribe_recording",
                                          {"capture_id": "Speech.mov", "redo": True}, theirs_words,
                                          rounds=ROUNDS)
        figures = agent_image_tools.figures("transcribe_recording of 60 s of speech", *run)
        figures["theirs"] = "ffmpeg to 16 kHz samples + pocketsphinx_continuous"
        figures["same_words"] = heard["ours"] == heard["theirs"]
        figures["words"] = [len(heard["ours"]), len(heard["theirs"])]
        print(json.dumps(figures), flush=True)
        watcher.close()
        bridge.close()
    finally:
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
