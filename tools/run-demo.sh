#!/usr/bin/env bash
# Opens the debugger. On a desktop (DISPLAY set) it stays open until you close it. Without a
# display it runs under a private Xvfb, saves a screenshot to build/screenshot.png after a few
# seconds and closes the debugger.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/win32/bin"
demo_args=()
[ -f "$bin/demo.exe" ] && demo_args=(-- "Z:${bin//\//\\}\\demo.exe")

if [ -n "${DISPLAY:-}" ]; then
  exec "$root/tools/wine-run.sh" "$bin/qk.exe" "${demo_args[@]:1}"
fi

shot="$root/build/screenshot.png"
cat > "$root/build/.run-demo.sh" <<INNER
set -u
"$root/tools/wine-run.sh" "$bin/qkdrive.exe" "Z:${bin//\//\\}\\qk.exe" 6000 ${demo_args[*]:-} &
drive=\$!
sleep 5
import -window root "$shot"
wait \$drive
echo "qk.exe exit code: \$?"
INNER
"$root/tools/with-display.sh" bash "$root/build/.run-demo.sh"
echo "screenshot: $shot"
