#!/usr/bin/env bash
# Voice cleaning and levelling against ffmpeg's filters, on one core
# (taskset -c 0). Build first (scripts/build --target VoiceBench).
#   bench/voice.sh [--runs N] [--minutes M] [--keep FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c 0 "$build/bin/VoiceBench" "$@"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
