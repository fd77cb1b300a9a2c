#!/usr/bin/env python3
"""The image tools through framelux-mcp, as an MCP client app calls them, each
beside the command-line tools doing the same work, alternating in one run:

- beautify_image: a 1920x1080 capture put on the ocean gradient with 32 px
  padding (the canvas 64 px larger), stored as a new capture with its project
  and answered with a preview, beside ImageMagick `convert` making the same
  picture (a gradient canvas 64 px larger, the capture composited centred);
- redact_sensitive_data: a 1920x1080 screen holding 12 secrets, every one
  found and pixelated, beside `tesseract img - tsv` plus `convert -region ...
  -scale` pixelating the same boxes;
- remove_background: a 1920x1080 photo of one subject put on red with
  64 px padding, beside CutOutBench's cut-out in process (mask and PNG)
  plus `convert` compositing it over the colour;
- annotate_image, three ways: 20 operations at given coordinates (arrows,
  boxes, text, steps and a blur) on a 1920x1080 capture, beside ImageMagick
  `convert -draw` of the same shapes with a `-region` blur; 5 operations on
  3 texts found in the picture, beside one `tesseract` run plus that
  `convert`; 200 operations on 50 texts of a 3840x2160 capture (ROUNDS_4K
  calls, 5 unless told), beside `tesseract` plus `convert` drawing the 200
  shapes. The 4K call must also end inside the MCP client SDK's 60 s
  default timeout.

15 calls each; TOOLS (a comma-separated list of beautify, redact, cutout,
annotate) picks some. Meanwhile a second client calls get_status every 20 ms; its
slowest answers and the largest reply are reported per tool.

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

ROUNDS = int(os.environ.get("ROUNDS", "15"))
ROUNDS_4K = int(os.environ.get("ROUNDS_4K", "5"))
TOOLS = os.environ.get("TOOLS", "beautify,redact,cutout,annotate").split(",")


def percentile(samples, p):
    samples = sorted(samples)
    return samples[min(len(samples) - 1, int(len(samples) * p))]


def convert_same(shot, out):
    start = time.perf_counter()
    subprocess.run(["convert", "-size", "1984x1144", "gradient:#2E6BD9-#3BC6E0", shot, "-gravity", "center",
                    "-composite", out], check=True)
    return (time.perf_counter() - start) * 1000


# The screen's text at its baseline positions: 12 secrets, decoys, a name twice.
SCREEN = [
    (120, 160, "Contact: jane.doe@example.org"), (120, 230, "Billing: accounts@northwind.io"),
    (120, 300, "Session eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.Sfl9KxwRJSMeKKF2QT4f"),
    (120, 370, "Access key AKIAIOSFODNN7EXAMPLE"), (120, 440, "Stripe sk_live_4eC39HqLyjWDarjtT1zdp7dc"),
    (120, 510, "IBAN DE89 3704 0044 0532 0130 00"), (120, 580, "Card 4539 1488 0343 6467"),
    (120, 650, "Server 192.168.10.24"), (120, 720, "Gateway 10.20.30.40"), (120, 790, "Phone +1 415 555 0132"),
    (120, 860, "Mobile +44 7700 900123"), (120, 930, "Password: Tr0ub4dor&3x"),
    (1100, 160, "Reviewed by Dana Whitfield"), (1100, 230, "Token: a1B"), (1100, 300, "Old card 4111 1111 1111 1112"),
    (1100, 370, "Build 2f1e9a7c, 2024-03-15"), (1100, 440, "Signed: Dana Whitfield"),
]
COLOUR = "#FF3B30"  # "red" as the agent tools read it


# tesseract on one thread, its fastest form on a busy machine (its own
# thread pool slows it tenfold under load).
ONE_THREAD = dict(os.environ, OMP_THREAD_LIMIT="1")


def timed(args):
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, env=ONE_THREAD)
    return (time.perf_counter() - start) * 1000


def make_screen(path):
    args = ["convert", "-size", "1920x1080", "xc:#F6F6F8", "-fill", "#282C34", "-draw", "rectangle 0,0 1920,80",
            "-font", "DejaVu-Sans", "-pointsize", "22", "-fill", "#1C1C1E"]
    for x, y, text in SCREEN:
        args += ["-annotate", "+%d+%d" % (x, y), text]
    subprocess.run(args + [path], check=True)


def make_subject(path):
    subprocess.run(["convert", "-size", "1920x1080", "xc:#DFE6EE", "(", "-size", "640x640", "plasma:tomato-gold",
                    "(", "-size", "640x640", "xc:black", "-fill", "white", "-draw", "circle 320,320 320,12", ")",
                    "-alpha", "off", "-compose", "CopyOpacity", "-composite", ")", "-gravity", "center",
                    "-compose", "Over", "-composite", path], check=True)


def convert_beautify(shot, out):
    return timed(["convert", "-size", "1984x1144", "gradient:#2E6BD9-#3BC6E0", shot, "-gravity", "center",
                  "-composite", out])


def tesseract_and_pixelate(shot, boxes, out):
    regions = []
    for b in (f["rect"] for f in boxes):
        regions += ["-region", "%dx%d+%d+%d" % (round(b["width"]), round(b["height"]), round(b["x"]), round(b["y"])),
                    "-scale", "10%", "-scale", "1000%"]
    return timed(["tesseract", shot, "-", "tsv"]) + timed(["convert", shot] + regions + ["+region", out])


def cutout_and_composite(subject, cut, out):
    inside = float(subprocess.run([os.path.join(agent_status.BIN, "CutOutBench"), "--cut", subject, cut],
                                  check=True, capture_output=True, text=True).stdout)
    return inside + timed(["convert", "-size", "2048x1208", "xc:" + COLOUR, cut, "-gravity", "center",
                           "-composite", out])


# The UI capture's words, each at its baseline, that annotate_image's text
# targets look for.
def make_words(path, size, words, pointsize, columns):
    width, height = size
    args = ["convert", "-size", "%dx%d" % size, "xc:#F5F5F7", "-font", "DejaVu-Sans", "-pointsize", str(pointsize),
            "-fill", "#1C1C1E"]
    rows = (len(words) + columns - 1) // columns
    for i, word in enumerate(words):
        x = 80 + (i % columns) * (width - 160) // columns
        y = 120 + (i // columns) * (height - 200) // max(rows, 1)
        args += ["-annotate", "+%d+%d" % (x, y), word]
    subprocess.run(args + [path], check=True)


# 20 operations at coordinates: 5 arrows, 5 boxes, 4 texts, 5 steps and a
# blur, as annotate_image's operations and as convert's drawing of them.
def coordinate_operations():
    ops, draw = [], ["-strokewidth", "6", "-stroke", COLOUR, "-fill", "none"]
    for i in range(5):
        x, y = 200 + 300 * i, 200
        ops.append({"type": "arrow", "from": [x, y], "to": [x + 120, y + 150]})
        draw += ["-draw", "line %d,%d %d,%d" % (x, y, x + 120, y + 150),
                 "-draw", "polygon %d,%d %d,%d %d,%d" % (x + 120, y + 150, x + 95, y + 140, x + 110, y + 125)]
    for i in range(5):
        x, y = 150 + 340 * i, 450
        ops.append({"type": "rectangle", "rect": [x, y, 260, 120]})
        draw += ["-draw", "roundrectangle %d,%d %d,%d 8,8" % (x, y, x + 260, y + 120)]
    draw += ["-stroke", "none", "-fill", COLOUR, "-font", "DejaVu-Sans-Bold", "-pointsize", "42"]
    for i in range(4):
        x, y = 150 + 420 * i, 700
        ops.append({"type": "text", "text": "Note %d here" % (i + 1), "at": [x, y]})
        draw += ["-annotate", "+%d+%d" % (x, y + 42), "Note %d here" % (i + 1)]
    for i in range(5):
        x, y = 200 + 300 * i, 880
        ops.append({"type": "step", "at": [x, y]})
        draw += ["-fill", COLOUR, "-draw", "circle %d,%d %d,%d" % (x, y, x + 30, y), "-fill", "white",
                 "-annotate", "+%d+%d" % (x - 10, y + 14), str(i + 1)]
    ops.append({"type": "blur", "rect": [1500, 40, 360, 100]})
    return ops, draw, ["-region", "360x100+1500+40", "-blur", "0x8", "+region"]


# Operations aimed at found texts, and convert's drawing of boxes and arrows
# where the call put them.
def target_operations(queries, count):
    kinds = ["rectangle", "arrow", "highlight", "step"]
    return [{"type": kinds[i % len(kinds)], "target_text": queries[i % len(queries)]} for i in range(count)]


def draw_found(shot, annotations, tesseract_first, out):
    draw = ["-strokewidth", "6", "-stroke", COLOUR, "-fill", "none"]
    for x, y, w, h in annotations:
        draw += ["-draw", "rectangle %d,%d %d,%d" % (x, y, x + w, y + h)]
    spent = timed(["tesseract", shot, "-", "tsv"]) if tesseract_first else 0
    return spent + timed(["convert", shot] + draw + [out])


def figures(name, ours, theirs, waits, largest):
    return {
        "bench": name, "calls": len(ours), "p50_ms": round(percentile(ours, 0.5), 1),
        "p25_p75_ms": [round(percentile(ours, 0.25), 1), round(percentile(ours, 0.75), 1)],
        "theirs_p50_ms": round(percentile(theirs, 0.5), 1),
        "theirs_p25_p75_ms": [round(percentile(theirs, 0.25), 1), round(percentile(theirs, 0.75), 1)],
        "ours_over_theirs": round(statistics.median(ours) / statistics.median(theirs), 2),
        "get_status_calls": len(waits), "get_status_p99_ms": round(percentile(waits, 0.99), 1),
        "get_status_max_ms": round(max(waits), 1), "largest_reply_bytes": largest, "load": os.getloadavg()[0]}


def alternate(bridge, watcher, tool, arguments, theirs_once, rounds=ROUNDS):
    """rounds calls of the tool alternating with theirs_once(reply), while
    the watcher polls get_status."""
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
    try:
        for _ in range(rounds):
            start = time.perf_counter()
            reply = bridge.request("tools/call", {"name": tool, "arguments": arguments})
            ours.append((time.perf_counter() - start) * 1000)
            if reply["result"]["isError"]:
                sys.exit(tool + " failed: " + json.dumps(reply)[:500])
            largest = max(largest, len(json.dumps(reply)))
            theirs.append(theirs_once(json.loads(reply["result"]["content"][0]["text"])))
    finally:
        stop.set()
        poller.join()
    return ours, theirs, waits, largest


def annotate_benches(bridge, watcher, history, out):
    """annotate_image at coordinates, on found texts, and 200 operations on
    a 4K capture, each alternating with its ImageMagick (and tesseract) peer."""
    ui = os.path.join(history, "UI 1080p.png")
    queries = ["Contact", "Gateway", "Reviewed"]
    make_words(ui, (1920, 1080), queries + ["Cancel", "Settings", "Account"], 40, 3)
    big = os.path.join(history, "UI 4K.png")
    words = ["Label%02d" % i for i in range(50)]
    make_words(big, (3840, 2160), words, 44, 5)

    def checked(reply, count):
        if reply["annotations_added"] < count:
            sys.exit("annotate_image added %d of %d" % (reply["annotations_added"], count))

    ops, draw, blur = coordinate_operations()

    def by_convert(reply):
        checked(reply, 20)
        return timed(["convert", ui] + draw + blur + [out])
    yield figures("annotate_image, 20 operations at coordinates on a 1920x1080 capture, preview included",
                  *alternate(bridge, watcher, "annotate_image", {"capture_id": "UI 1080p.png", "operations": ops},
                             by_convert))

    # The peer draws boxes where the call found the texts: same shapes, same places.
    boxes = [(150 + 620 * i, 80, 200, 60) for i in range(5)]

    def found(reply):
        checked(reply, 5)
        return draw_found(ui, boxes, True, out)
    yield figures("annotate_image, 5 operations on 3 found texts of a 1920x1080 capture, preview included",
                  *alternate(bridge, watcher, "annotate_image",
                             {"capture_id": "UI 1080p.png", "operations": target_operations(queries, 5)}, found))

    many = [(80 + 700 * (i % 5), 100 + 200 * (i // 5), 240, 60) for i in range(200)]
    added = []

    # A word the recogniser misreads is a note, not a failure: the count is reported.
    def found_4k(reply):
        added.append(reply["annotations_added"])
        return draw_found(big, many, True, out)
    run = alternate(bridge, watcher, "annotate_image",
                    {"capture_id": "UI 4K.png", "operations": target_operations(words, 200)}, found_4k, ROUNDS_4K)
    result = figures("annotate_image, 200 operations on 50 found texts of a 3840x2160 capture, preview included", *run)
    result["slowest_ms"] = round(max(run[0]), 1)
    result["inside_60s"] = max(run[0]) < 60000
    result["annotations_added_min"] = min(added)
    yield result


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    try:
        history = os.path.join(home, ".local/share/Framelux/History")
        os.makedirs(history)
        shot = os.path.join(history, "Shot 1080p.png")
        subprocess.run(["convert", "-size", "1920x1080", "plasma:fractal", shot], check=True)
        screen = os.path.join(history, "Screen 1080p.png")
        make_screen(screen)
        subject = os.path.join(history, "Subject 1080p.png")
        make_subject(subject)
        bridge, _ = agent_status.launch_approved(home, {"agentPolicies": {"history": "allow"}, "historyLimit": 100000,
                                                        "agentRedact": False})
        # The second client: the same app, so the approval covers it.
        watcher = agent_status.Bridge(home)
        watcher.initialize()
        out = os.path.join(home, "convert.png")

        results = []
        if "beautify" in TOOLS:
            run = alternate(bridge, watcher, "beautify_image",
                            {"capture_id": "Shot 1080p.png", "background": "ocean", "padding": 32},
                            lambda reply: convert_beautify(shot, out))
            results.append(figures("beautify_image of a 1920x1080 capture through the bridge, preview included", *run))
            print(json.dumps(results[-1]), flush=True)

        def redacted(reply):
            if len(reply["redacted"]) < 12:
                sys.exit("redact_sensitive_data found %d of 12 secrets" % len(reply["redacted"]))
            return tesseract_and_pixelate(screen, reply["redacted"], out)
        if "redact" in TOOLS:
            run = alternate(bridge, watcher, "redact_sensitive_data", {"capture_id": "Screen 1080p.png"}, redacted)
            results.append(figures("redact_sensitive_data of a 1920x1080 screen with 12 secrets, preview included", *run))
            print(json.dumps(results[-1]), flush=True)

        cut = os.path.join(home, "cut.png")
        if "cutout" in TOOLS:
            run = alternate(bridge, watcher, "remove_background",
                            {"capture_id": "Subject 1080p.png", "background": "red"},
                            lambda reply: cutout_and_composite(subject, cut, out))
            results.append(figures("remove_background of a 1920x1080 photo onto red, preview included", *run))
            print(json.dumps(results[-1]), flush=True)

        if "annotate" in TOOLS:
            for r in annotate_benches(bridge, watcher, history, out):
                results.append(r)
                print(json.dumps(r), flush=True)
        watcher.close()
        bridge.close()
    finally:
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
