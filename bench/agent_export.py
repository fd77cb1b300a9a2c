#!/usr/bin/env python3
"""combine_images and export_captures through framelux-mcp, as an MCP client
app calls them, each beside the command-line tools doing the same work,
alternating in one run:

- combine_images of 12 captures of 1920x1080 into one new capture (preview
  included) beside ImageMagick `convert ... -append`;
- export_captures of 500 PNGs of 1920x1080 as files beside `cp`;
- the same as jpg at max_width 1280 beside `mogrify -resize 1280x -format jpg`;
- the same as zip beside Info-ZIP `zip -n .png`;
- the same as pdf beside `img2pdf`.

ROUNDS calls each (default 5 for combine, 3 for the exports); PHASES (a
comma-separated list of combine, files, jpg, zip, pdf) picks some. Meanwhile a
second client calls get_status every 20 ms; its slowest answers are
reported per tool. Each call must finish within the MCP SDK's default
60 s.

Run from the worktree root after scripts/build:
    scripts/with-display --new python3 bench/agent_export.py [path/to/bin]
It uses a temporary home; the first-use approval prompt is answered with a
click."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_image_tools  # noqa: E402  (alternate, figures, timed, make_screen)
import agent_status  # noqa: E402  (Bridge, the approval clicker, app control)

COMBINE_ROUNDS = int(os.environ.get("ROUNDS", "5"))
EXPORT_ROUNDS = int(os.environ.get("EXPORT_ROUNDS", "3"))
FILES = int(os.environ.get("FILES", "500"))
# Which measures to take: combine, files, jpg, zip, pdf.
PHASES = os.environ.get("PHASES", "combine,files,jpg,zip,pdf").split(",")
SDK_TIMEOUT_MS = 60000


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    timed = agent_image_tools.timed
    try:
        history = os.path.join(home, ".local/share/Framelux/History")
        os.makedirs(history)
        source = os.path.join(home, "captures")
        os.makedirs(source)
        # Screens of text: what captures look like, and small enough that
        # 500 of them fit any disk.
        screen = os.path.join(source, "Screen 0001.png")
        agent_image_tools.make_screen(screen)
        # 8-bit RGB, as screen captures are (img2pdf refuses 16-bit alpha).
        subprocess.run(["convert", screen, "-alpha", "off", "-depth", "8", "PNG24:" + screen], check=True)
        shots = [screen]
        for i in range(2, FILES + 1):
            shots.append(os.path.join(source, "Screen %04d.png" % i))
            shutil.copyfile(screen, shots[-1])
        twelve = []
        for i in range(12):
            twelve.append(os.path.join(history, "Strip %02d.png" % i))
            subprocess.run(["convert", screen, "-fill", "#%02X4080" % (i * 20), "-draw", "rectangle 0,0 1920,80",
                            twelve[-1]], check=True)

        bridge, _ = agent_status.launch_approved(home, {"agentPolicies": {"history": "allow"}, "historyLimit": 100000,
                                                        "agentRedact": False})
        watcher = agent_status.Bridge(home)
        watcher.initialize()
        out = os.path.join(home, "out")
        theirs_out = os.path.join(home, "theirs")

        results = []

        def append(name, run, what):
            figures = agent_image_tools.figures(name, *run)
            figures["theirs"] = what
            figures["within_sdk_timeout"] = max(run[0]) < SDK_TIMEOUT_MS
            results.append(figures)
            print(json.dumps(figures), flush=True)

        joined = os.path.join(home, "joined.png")
        if "combine" in PHASES:
            run = agent_image_tools.alternate(bridge, watcher, "combine_images",
                                              {"captures": [os.path.basename(p) for p in twelve], "spacing": 0},
                                              lambda reply: timed(["convert"] + twelve + ["-append", joined]),
                                              rounds=COMBINE_ROUNDS)
            append("combine_images of 12 captures of 1920x1080, preview included", run, "convert -append")

        def export(form, theirs_once, **extra):
            arguments = {"captures": shots, "destination": out, **extra}
            if form != "files":
                arguments.update({"as": form, "destination": os.path.join(out, "Captures." + form)})

            def theirs(reply):
                if reply["count"] != (FILES if form == "files" else 1):
                    sys.exit("export_captures as %s wrote %d" % (form, reply["count"]))
                fresh(out)
                fresh(theirs_out)
                took = theirs_once()
                fresh(theirs_out)
                return took
            fresh(out)
            return agent_image_tools.alternate(bridge, watcher, "export_captures", arguments, theirs,
                                               rounds=EXPORT_ROUNDS)

        if "files" in PHASES:
            append("export_captures of %d PNGs of 1920x1080 as files" % FILES,
                   export("files", lambda: timed(["cp"] + shots + [theirs_out])), "cp")
        if "jpg" in PHASES:
            append("export_captures of %d PNGs as jpg at max_width 1280" % FILES,
                   export("files", lambda: timed(["mogrify", "-path", theirs_out, "-resize", "1280x", "-format", "jpg"]
                                                 + shots), format="jpg", max_width=1280),
                   "mogrify -resize 1280x -format jpg")
        if "zip" in PHASES:
            append("export_captures of %d PNGs as zip" % FILES,
                   export("zip", lambda: timed(["zip", "-q", "-n", ".png", os.path.join(theirs_out, "Captures.zip")]
                                               + shots)), "zip -n .png")
        if "pdf" in PHASES:
            append("export_captures of %d PNGs as pdf" % FILES,
                   export("pdf", lambda: timed(["img2pdf"] + shots + ["-o", os.path.join(theirs_out, "Captures.pdf")])),
                   "img2pdf")
        watcher.close()
        bridge.close()
    finally:
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
