#!/usr/bin/env bash
# Runs a command with a private X display (Xvfb) and the project's wineserver started on it, then
# ends both: the wineserver of this prefix only, never other processes by name.
# Usage: tools/with-display.sh command args...
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${QK_WINEPREFIX:-$root/build/wineprefix}"
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Xvfb picks a free display itself and tells us its number: a number chosen here from the lock
# files could belong to a server of another session whose files we cannot see (its socket is in
# the abstract namespace), and the command would then run on that display.
number_file="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 200); do [ -s "$number_file" ] && break; sleep 0.05; done
n="$(tr -dc 0-9 <"$number_file")"
rm -f "$number_file"
if [ -z "$n" ]; then
  echo "with-display: Xvfb did not start" >&2
  exit 1
fi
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
