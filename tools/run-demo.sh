#!/usr/bin/env bash
# Opens the debugger on the bundled demo program (bin/demo.exe), stopped at its entry point. On a
# desktop (DISPLAY set) it stays open until you close it. Without a display it runs under a
# private Xvfb, saves a screenshot to build/screenshot.png after a few seconds and closes the
# debugger.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/win32/bin"
win_bin="Z:${bin//\//\\}"
demo=""
[ -f "$bin/demo.exe" ] && demo="$win_bin\\demo.exe"

if [ -n "${DISPLAY:-}" ]; then
  if [ -n "$demo" ]; then
    exec "$root/tools/wine-run.sh" "$bin/qk.exe" "$demo"
  fi
  exec "$root/tools/wine-run.sh" "$bin/qk.exe"
fi

# The inner script takes its paths from the environment, so the Windows paths' backslashes
# reach qkdrive untouched; the demo path is quoted for qk.exe's own command line.
export QK_ROOT="$root" QK_BIN="$bin" QK_EXE="$win_bin\\qk.exe" QK_DEMO="$demo"
export QK_SHOT="$root/build/screenshot.png"
cat > "$root/build/.run-demo.sh" <<'INNER'
set -u
if [ -n "$QK_DEMO" ]; then
  "$QK_ROOT/tools/wine-run.sh" "$QK_BIN/qkdrive.exe" "$QK_EXE" 6000 -- "\"$QK_DEMO\"" &
else
  "$QK_ROOT/tools/wine-run.sh" "$QK_BIN/qkdrive.exe" "$QK_EXE" 6000 &
fi
drive=$!
sleep 5
import -window root "$QK_SHOT"
wait $drive
echo "qk.exe exit code: $?"
INNER
"$root/tools/with-display.sh" bash "$root/build/.run-demo.sh"
echo "screenshot: $QK_SHOT"
