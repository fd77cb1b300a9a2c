# Sourced by the benchmarks: a PulseAudio server of their own with a null
# output "sys" as the default sink (its monitor is "sys.monitor"), plus the
# configuration lines in $1; PULSE_SERVER points at it, and it stops when
# the script exits.
start_private_pulse() {
  pa="$(mktemp -d "${TMPDIR:-/tmp}/framelux-bench-pulse-XXXXXX")"
  {
    echo "load-module module-native-protocol-unix socket=$pa/native auth-anonymous=1"
    echo "load-module module-null-sink sink_name=sys"
    printf '%s' "${1:-}"
    echo "set-default-sink sys"
  } >"$pa/default.pa"
  PULSE_RUNTIME_PATH="$pa" PULSE_STATE_PATH="$pa" HOME="$pa" XDG_RUNTIME_DIR="$pa" \
    pulseaudio -n -F "$pa/default.pa" --daemonize=no --use-pid-file=no --exit-idle-time=-1 >"$pa/log" 2>&1 &
  server=$!
  trap 'kill $server 2>/dev/null || true; rm -rf "$pa"' EXIT
  for _ in $(seq 1 100); do [ -S "$pa/native" ] && break; sleep 0.05; done
  export PULSE_SERVER="unix:$pa/native"
}
