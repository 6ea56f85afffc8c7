#!/usr/bin/env bash
# The just-in-time debugger in a prefix of its own: registering changes what the system does
# with every crash, which the project's prefix must not inherit. Runs the JitE2E test of
# e2e_workspace there.
# Usage: jit_e2e.sh <build dir>
set -u
build=$1
tmp=$(mktemp -d /tmp/qk-jit-XXXXXX)
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$tmp/prefix"
cleanup() {
  WINEPREFIX="$tmp/prefix" wineserver -k 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
wineserver -w 2>/dev/null
QK_JIT_PREFIX=1 timeout 300 wine "$build/tests/e2e/e2e_workspace.exe" --gtest_color=no \
  --gtest_filter='JitE2E.*' --gtest_also_run_disabled_tests 2>&1 | tr -d '\r' | tee "$tmp/out"
status=${PIPESTATUS[0]}
grep -q "\[  PASSED  \] 1 test" "$tmp/out" || status=1
if [ $status != 0 ]; then
  for log in "$tmp"/prefix/drive_c/users/*/Temp/qk-jit-*/*.log; do
    echo "== $log"; tail -n 40 "$log" | tr -d '\r'
  done
fi
exit $status
