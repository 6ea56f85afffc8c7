#!/usr/bin/env bash
# Opens the debugger on a program: the bundled demo (build/win32/bin/demo.exe), or the program
# named as the first argument (`make run PROGRAM=path.exe`). qk.exe runs where it was built and
# writes its log beside itself. On a desktop (DISPLAY set) it stays open until you close it.
# Without a display it runs under a private Xvfb: once the program has stopped (or failed to
# load) a screenshot is saved to build/screenshot.png and the debugger is closed; a run on the
# bundled demo also puts it in docs/screenshot.png, the picture the README shows.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/win32/bin"
program="$(realpath -m -- "${1:-$bin/demo.exe}")"
log="$bin/qk.log"
shot="$root/build/screenshot.png"

# A Linux path as Wine's drive Z: names it.
windows_path() { local p; p="$(realpath -m -- "$1")"; printf 'Z:%s' "${p//\//\\}"; }

echo "debugger:   $bin/qk.exe"
echo "program:    $program"
echo "its log:    $log"
if [ -n "${DISPLAY:-}" ]; then
  exec "$root/tools/wine-run.sh" "$bin/qk.exe" "$(windows_path "$program")"
fi

# The inner script takes its paths from the environment, so the Windows paths' backslashes
# reach qkdrive untouched; the program path is quoted for qk.exe's own command line.
export QK_ROOT="$root" QK_BIN="$bin" QK_LOG="$log" QK_SHOT="$shot"
export QK_EXE_WIN="$(windows_path "$bin/qk.exe")" QK_PROGRAM_WIN="$(windows_path "$program")"
export QK_SHOT_WIN="$(windows_path "$shot")"
rm -f "$shot" "$log"
cat > "$root/build/.run-demo.sh" <<'INNER'
set -u
"$QK_ROOT/tools/wine-run.sh" "$QK_BIN/qkdrive.exe" "$QK_EXE_WIN" 30000 until "$QK_SHOT_WIN" \
  -- "\"$QK_PROGRAM_WIN\"" &
drive=$!
# Until the program stops at its first stop (the second pause), ends, or cannot be loaded.
for _ in $(seq 1 200); do
  [ -f "$QK_LOG" ] && [ "$(grep -c 'EVN_Pause at' "$QK_LOG")" -ge 2 ] && break
  grep -qs -e 'Cannot open executable' -e 'Invalid filename' -e 'EXIT_PROCESS' "$QK_LOG" && break
  kill -0 "$drive" 2>/dev/null || break
  sleep 0.1
done
sleep 1
import -window root "$QK_SHOT"
wait $drive
echo "qk.exe ended with exit code $?"
INNER
"$root/tools/with-display.sh" bash "$root/build/.run-demo.sh"
echo "screenshot: $shot"
if [ -z "${1:-}" ] && [ -s "$shot" ]; then
  cp "$shot" "$root/docs/screenshot.png"
  echo "README's screenshot refreshed: docs/screenshot.png"
fi
