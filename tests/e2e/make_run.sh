#!/usr/bin/env bash
# `make run PROGRAM=...` with the paths a user has: blanks, an apostrophe and an "é" reach the
# debugger as one path, which it loads and stops; a path longer than the debugger can hold is
# refused with the reason in the log (and the load-error box). It runs in a Wine prefix of its
# own: make run ends its prefix's wineserver, which the other tests share.
# Usage: make_run.sh <source dir>
set -u
src=$1
tmp=$(mktemp -d /tmp/qk-make-run-XXXXXX)
export QK_WINEPREFIX="$tmp/prefix"
log="$src/build/win32/bin/qk.log"
# The log holds the path in the system's code page ("é" is one byte there): match bytes.
grep() { LC_ALL=C command grep "$@"; }
status=0
fail() { echo "FAIL: $*"; status=1; }
cleanup() {
  WINEPREFIX="$QK_WINEPREFIX" wineserver -k 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
unset DISPLAY  # the screenshot run, under make run's own Xvfb

dir="$tmp/it's é/My programs"
mkdir -p "$dir"
cp "$src/build/win32/bin/demo.exe" "$dir/my démo.exe"
rm -f "$log"  # a run that never started must not be judged by an earlier run's log
out=$(make --no-print-directory -C "$src" run JOBS=2 PROGRAM="$dir/my démo.exe" 2>&1)
echo "$out" | tail -3
[ "$(grep -ac 'EVN_Pause at' "$log")" -ge 2 ] || fail "case 1: no first stop: $(grep -a -e cmdline -e Reason "$log")"
grep -aq "Processing command to load module 'Z:.*my d.mo.exe'" "$log" || fail "case 1: not one path"
grep -aq "Cannot open executable" "$log" && fail "case 1: refused"

long="$tmp/$(printf 'a%.0s' $(seq 1 130))/$(printf 'b%.0s' $(seq 1 130))"
mkdir -p "$long"
cp "$src/build/win32/bin/demo.exe" "$long/demo.exe"
rm -f "$log"
make --no-print-directory -C "$src" run JOBS=2 PROGRAM="$long/demo.exe" >/dev/null 2>&1
[ -f "$log" ] || fail "case 2: qk.exe did not run"
grep -aq "Reason: the path is longer than the 259 characters the debugger can hold" "$log" ||
  fail "case 2: $(grep -a -e Reason -e cmdline "$log")"
grep -aq "EVN_Load" "$log" && fail "case 2: loaded a cut path"

[ $status = 0 ] && echo "1 passed, 0 failed" || echo "0 passed, 1 failed"
exit $status
