#!/usr/bin/env bash
# qk.exe in brand-new Wine prefixes, under the display of the test run.
#  1. The prefix's desktop process was started without a display (wineboot with no DISPLAY,
#     and its wineserver still up): the system refuses every window. qk.exe logs the window it
#     could not make with the error code and ends cleanly ("Bye!", no crash report).
#  2. The prefix made and left to settle first: qk.exe starts, shows its window and closes with
#     exit code 0.
# Usage: first_start.sh <build dir>
set -u
build=$1
tmp=$(mktemp -d /tmp/qk-first-XXXXXX)
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$tmp/prefix"
drive="$build/bin/qkdrive.exe"
# qkdrive runs qk.exe where it lies; a copy of its own keeps this test's log apart.
run="$tmp/run"
mkdir -p "$run"
cp "$build/bin/qk.exe" "$build/bin/.layout" "$run/"
cp "$build/bin/qk.map" "$run/" 2>/dev/null
qk="Z:$(echo "$run/qk.exe" | tr / '\\')"
status=0
fail() { echo "FAIL: $*"; status=1; }
cleanup() {
  [ -n "${holder:-}" ] && kill "$holder" 2>/dev/null
  WINEPREFIX="$tmp/prefix" wineserver -k 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# Runs qkdrive in the prefix on a fresh log; sets `code` and `out` (what it said).
drive_qk() {
  rm -f "$run/qk.log"
  timeout 120 wine "$drive" "$qk" 300 >"$tmp/drive.out" 2>&1
  code=$?
  out=$(tr -d '\r' <"$tmp/drive.out")
}

# 1: a desktop without a display, held up by a console process waiting on its input (a pipe
# this script keeps open).
DISPLAY= wineboot -i >/dev/null 2>&1
mkfifo "$tmp/hold"
DISPLAY= wine cmd /c pause <"$tmp/hold" >/dev/null 2>&1 &
holder=$!
exec 9>"$tmp/hold"
drive_qk
log="$run/qk.log"
if [ ! -f "$log" ]; then
  fail "case 1: no log ($out)"
else
  grep -q "WARNING: Cannot create the window '.*' (error [0-9]*)" "$log" || fail "case 1: no window message"
  grep -q "Cannot create the main window" "$log" || fail "case 1: no main window message"
  grep -q "EXCEPTION" "$log" && fail "case 1: crash report"
  [ "$(tail -n 1 "$log" | cut -f2)" = "Bye!" ] || fail "case 1: log does not end with Bye!"
  [ "$code" = 3 ] || fail "case 1: qkdrive saw a main window (exit $code)"
fi
exec 9>&-
kill "$holder" 2>/dev/null
holder=
wineserver -k 2>/dev/null
wineserver -w 2>/dev/null

# 2: a new prefix, made and settled, then qk.exe at once.
rm -rf "$WINEPREFIX"
DISPLAY= wineboot -i >/dev/null 2>&1
wineserver -w 2>/dev/null
drive_qk
[ "$code" = 0 ] || fail "case 2: exit code $code ($out)"
log="$run/qk.log"
[ -f "$log" ] && [ "$(tail -n 1 "$log" | cut -f2)" = "Bye!" ] || fail "case 2: log does not end with Bye!"
grep -q "Starting main loop" "$log" 2>/dev/null || fail "case 2: never reached the main loop"

[ $status = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
