#!/bin/sh
# Renders every window and dialog of the program into docs/screenshots/ on a
# virtual X display with a window manager, so the pictures show real frames.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
tool="$build/tests/quillex-screenshots"
[ -x "$tool" ] || { echo "$tool is missing: build the tests first" >&2; exit 1; }

display=:$((90 + $$ % 100))
runtime=$(mktemp -d)
chmod 700 "$runtime"
Xvfb "$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
cleanup() {
  [ -n "${wmpid:-}" ] && kill "$wmpid" 2>/dev/null || true
  kill "$xpid" 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
for _ in $(seq 50); do
  DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
DISPLAY=$display openbox >/dev/null 2>&1 &
wmpid=$!
sleep 1
DISPLAY=$display XDG_RUNTIME_DIR=$runtime LANG=de_DE.UTF-8 QT_QPA_PLATFORM=xcb \
  "$tool" docs/screenshots
