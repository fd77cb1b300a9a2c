#!/usr/bin/env python3
"""The library tools through framelux-mcp, as an MCP client app calls them,
in one run:

  search    search_history with a two-word query over 20,000 captures
            (HistoryBench's corpus: the same words, lines and numbers),
            p50 and p99 over 200 calls, beside GNU grep over the same
            texts as files (`grep -rliF` for the first word, then for the
            second over its matches), alternating.
  get       get_capture of a 3840x2160 capture with its preview, p50 over
            30 calls in three blocks of ten, alternating with
            AgentPreviewBench's encoding of a preview of the same size alone
            (its medians pooled).
PARTS=get (or search) runs one of them. REDACT=1 runs the search with
sensitive data hidden from agents (the setting's default), where each
capture's text is masked before it is matched, and also gives the first
search's time (the backfill and the masking of every text).

Run from the worktree root after scripts/build (with the benches):
    [PARTS=search,get] scripts/with-display --new python3 bench/agent_library.py [path/to/bin]
It uses a temporary home; the first-use approval prompt is answered with a
click."""
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_status  # noqa: E402  (Bridge, the approval clicker, app control)

BIN = agent_status.BIN
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CAPTURES = 20000


def corpus_words():
    source = open(os.path.join(ROOT, "bench", "HistoryBench.cpp")).read()
    block = re.search(r"kWords\[\] = \{(.*?)\};", source, re.S).group(1)
    return re.findall(r'"(\w+)"', block)


def sample_text(rng, words):
    """20 to 120 words in lines of 12, with some numbers (as HistoryBench)."""
    out = []
    for i in range(20 + rng.randrange(100)):
        out.append(rng.choice(words))
        out.append("\n" if i % 12 == 11 else " ")
        if rng.randrange(8) == 0:
            out.append(str(rng.randrange(100000)) + " ")
    return "".join(out)


def make_history(home, texts_dir):
    data = os.path.join(home, ".local/share/Framelux")
    history = os.path.join(data, "History")
    os.makedirs(history)
    os.makedirs(texts_dir)
    rng = random.Random(7)
    words = corpus_words()
    records = []
    for i in range(CAPTURES):
        name = f"Screenshot {i:05d}.png"
        text = sample_text(rng, words)
        open(os.path.join(history, name), "wb").close()
        with open(os.path.join(texts_dir, f"{i:05d}.txt"), "w") as f:
            f.write(text)
        records.append({"name": name, "text": text, "app": "Mail", "window": "Inbox",
                        "date": "2026-01-01T00:00:00Z", "kind": "image", "width": 1920, "height": 1080,
                        "keep": False})
    with open(os.path.join(data, "index.json"), "w") as f:
        json.dump({"version": 1, "records": records}, f)
    return history


def grep_two_words(texts_dir, first, second):
    start = time.perf_counter()
    listed = subprocess.run(["grep", "-rlZiF", first, texts_dir], capture_output=True).stdout
    files = [p for p in listed.split(b"\0") if p]
    if files:
        subprocess.run(["xargs", "-0", "grep", "-liF", second], input=b"\0".join(files), capture_output=True)
    return (time.perf_counter() - start) * 1000


def preview_bench():
    out = subprocess.run([os.path.join(BIN, "AgentPreviewBench")], capture_output=True, text=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    m = re.search(r"preview 3840x2160 photo\s+ours\s+([\d.]+) ms", out)
    return float(m.group(1)) if m else None


def percentile(samples, p):
    samples = sorted(samples)
    return samples[min(len(samples) - 1, int(len(samples) * p))]


def main():
    home = tempfile.mkdtemp(prefix="framelux-bench-")
    try:
        texts = os.path.join(home, "texts")
        history = make_history(home, texts)
        # A 3840x2160 capture of noise and bands: a preview that takes the
        # encoder's longer paths.
        big = os.path.join(history, "Big 4K.png")
        subprocess.run(["convert", "-size", "3840x2160", "plasma:fractal", big], check=True)
        # Masking sensitive text in previews (on by default) reads the preview's
        # text first, which is a text recognition's time, not an encoding's:
        # off here, as the comparison is with the encoding alone.
        redact = os.environ.get("REDACT") == "1"
        bridge, _ = agent_status.launch_approved(home, {"agentPolicies": {"history": "allow"}, "historyLimit": 100000,
                                                        "agentRedact": redact})

        def call(name, arguments):
            start = time.perf_counter()
            reply = bridge.request("tools/call", {"name": name, "arguments": arguments})
            if reply["result"]["isError"]:
                sys.exit(name + " failed: " + json.dumps(reply)[:500])
            return (time.perf_counter() - start) * 1000, reply

        # The first search runs the once-per-run backfill: apart.
        first_ms, first = call("search_history", {"query": "invoice deadline"})
        parts = os.environ.get("PARTS", "search,get").split(",")
        found = json.loads(first["result"]["content"][0]["text"])["total"]
        ours, theirs = [], []
        for _ in range(200 if "search" in parts else 0):
            ours.append(call("search_history", {"query": "invoice deadline"})[0])
            theirs.append(grep_two_words(texts, "invoice", "deadline"))
        if "search" in parts:
            print(json.dumps({"bench": "search_history (two words) over 20,000 captures through the bridge",
                              "sensitive_data_hidden": redact, "first_ms": round(first_ms, 1),
                              "matches": found, "p50_ms": round(percentile(ours, 0.5), 1),
                              "p99_ms": round(percentile(ours, 0.99), 1),
                              "p25_p75_ms": [round(percentile(ours, 0.25), 1), round(percentile(ours, 0.75), 1)],
                              "grep_p50_ms": round(percentile(theirs, 0.5), 1),
                              "grep_p25_p75_ms": [round(percentile(theirs, 0.25), 1), round(percentile(theirs, 0.75), 1)],
                              "ours_over_grep": round(percentile(ours, 0.5) / percentile(theirs, 0.5), 2)}))

        # Ours and the encoding alone alternate: three blocks of ten calls,
        # each between two runs of the encoding bench.
        encoding = [preview_bench()]
        gets = []
        for _ in range(3):
            gets += [call("get_capture", {"capture_id": "Big 4K.png", "include_text": False})[0] for _ in range(10)]
            encoding.append(preview_bench())
        encoding = [e for e in encoding if e is not None]
        peer = statistics.median(encoding) if encoding else None
        print(json.dumps({"bench": "get_capture of a 3840x2160 capture with preview through the bridge",
                          "calls": len(gets), "p50_ms": round(percentile(gets, 0.5), 1),
                          "p25_p75_ms": [round(percentile(gets, 0.25), 1), round(percentile(gets, 0.75), 1)],
                          "preview_encoding_ms": [round(e, 1) for e in encoding],
                          "ours_over_encoding": round(percentile(gets, 0.5) / peer, 2) if peer else None,
                          "load": os.getloadavg()[0]}))
        bridge.close()
    finally:
        agent_status.stop_app(home)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
