#!/usr/bin/env bash
# Captions: word error rate and speed against the pocketsphinx command line,
# on all cores and then on two (taskset -c 0,1). Build first (scripts/build).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/CaptionsBench" "$@"
echo "on two cores; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
taskset -c 0,1 "$build/bin/CaptionsBench" "$@"
