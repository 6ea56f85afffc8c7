#!/usr/bin/env bash
# Runs a command with a private X display (Xvfb) and the project's wineserver started on it, then
# ends both: the wineserver of this prefix only, never other processes by name.
# Usage: tools/with-display.sh command args...
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${QK_WINEPREFIX:-$root/build/wineprefix}"
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
export DISPLAY=":$n"

cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb_pid" >/dev/null 2>&1 || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
# A wineserver left from an earlier run may sit on another display; start ours here.
wineserver -k >/dev/null 2>&1 || true
wineserver -p 60 >/dev/null 2>&1 || true
# Start the desktop process (explorer) and the services now, away from the command's pipes:
# started later by a test, they would inherit its output pipe and keep CTest waiting for EOF.
wine cmd /c exit >/dev/null 2>&1 </dev/null || true
"$@"
