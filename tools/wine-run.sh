#!/usr/bin/env bash
# Runs a Win32 program under Wine with the project's own prefix: the emulator CTest uses for the
# win32 build. Its exit code is the program's (0xFFFFFFFF shows as 255).
root="$(cd "$(dirname "$0")/.." && pwd)"
export WINEPREFIX="${QK_WINEPREFIX:-$root/build/wineprefix}"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
