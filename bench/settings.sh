#!/usr/bin/env bash
# The settings page: `framelux framelux://settings` to the painted page, cold
# and warm, against `flameshot config` with its daemon running, and typing
# into its search key by key against the search alone, on a fresh
# 1920x1080 Xvfb display with a window manager. Build first (scripts/build).
# Usage: bench/settings.sh [runs]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${FRAMELUX_BUILD_DIR:-$root/build}"
FRAMELUX_SCREEN=1920x1080x24 exec "$root/scripts/with-display" --new "$build/bin/SettingsBench" "$@"
