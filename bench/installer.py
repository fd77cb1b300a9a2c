#!/usr/bin/env python3
"""Status of all six MCP clients with a 10 MB ~/.claude.json, beside Python's
json.load of the same files, alternating (ours, theirs, ...), in one run.
Ours: InstallerBench's first status pass (every file read and parsed) and
its second (files unchanged). Theirs: json.load of the five JSON files and
tomllib.load of Codex's file, in this process.

Run from the worktree root after scripts/build:
    python3 bench/installer.py [rounds]"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import tomllib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build", "bin", "InstallerBench")
ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 9


def make_home(home):
    bridge = os.path.join(ROOT, "build", "bin", "framelux-mcp")
    projects = {f"/home/u/project{i}": {"history": [{"display": "x" * 200, "pastedContents": {}}] * 40,
                                        "allowedTools": [], "mcpServers": {}} for i in range(1000)}
    claude = {"numStartups": 12, "projects": projects, "mcpServers": {"framelux": {"command": bridge, "args": []}}}
    files = {
        ".claude.json": json.dumps(claude),
        ".config/Claude/claude_desktop_config.json": json.dumps({"mcpServers": {"framelux": {"command": bridge, "args": []}}}),
        ".cursor/mcp.json": json.dumps({"mcpServers": {"other": {"command": "/x", "args": []}}}),
        ".config/Code/User/mcp.json": json.dumps({"servers": {"framelux": {"type": "stdio", "command": bridge, "args": []}}}),
        ".codeium/windsurf/mcp_config.json": json.dumps({"mcpServers": {}}),
        ".codex/config.toml": f'model = "o4"\n\n[mcp_servers.framelux]\ncommand = "{bridge}"\nargs = []\n',
    }
    paths = []
    for name, text in files.items():
        path = os.path.join(home, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        paths.append(path)
    return paths


def theirs(paths):
    start = time.perf_counter()
    for path in paths:
        with open(path, "rb") as f:
            if path.endswith(".toml"):
                tomllib.load(f)
            else:
                json.load(f)
    return (time.perf_counter() - start) * 1000


def ours(home):
    env = dict(os.environ, HOME=home, QT_QPA_PLATFORM="offscreen")
    env.pop("XDG_CONFIG_HOME", None)
    env.pop("CODEX_HOME", None)
    out = subprocess.run([BENCH], env=env, capture_output=True, text=True, check=True).stdout
    return json.loads(out)


def main():
    with tempfile.TemporaryDirectory() as home:
        paths = make_home(home)
        size = os.path.getsize(paths[0]) / 1e6
        first, second, python, ratios = [], [], [], []
        for _ in range(ROUNDS):
            o = ours(home)
            t = theirs(paths)
            first.append(o["first_ms"])
            second.append(o["second_ms"])
            python.append(t)
            ratios.append(o["first_ms"] / t)
        q = statistics.quantiles(ratios, n=4)
        print(json.dumps({"bench": "status of six clients", "claude_json_mb": round(size, 1), "states": o["states"],
                          "ours_ms_median": round(statistics.median(first), 2),
                          "python_json_load_ms_median": round(statistics.median(python), 2),
                          "ours_over_theirs_median": round(statistics.median(ratios), 3),
                          "ours_over_theirs_spread": [round(q[0], 3), round(q[2], 3)],
                          "unchanged_second_status_ms_median": round(statistics.median(second), 3)}))


if __name__ == "__main__":
    main()
