#!/usr/bin/env bash
# Makes the pictures in docs/screenshots/ from the current code: the main window on the simulated
# server with a CPU test running (summary, monitor, graph, datalog) and each dialog it opens
# (about, run-time, pmax-config, datalog-settings, cpu-config-*, mem-config-*), each under a title
# bar with its icon and caption. One widget test draws them off screen (no display needed); it
# builds the tests and workloads first when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target test_gui_widgets ravcore ravmem -j "$(nproc)"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A fixed home folder, so that the Data Log settings show the same default path for everyone.
HOME=/home/user XDG_RUNTIME_DIR="$tmp" KLF_SCREENSHOT_DIR="$tmp/shots" QT_QPA_PLATFORM=offscreen \
  build/bin/test_gui_widgets --gtest_filter='ScreenshotsTest.*' >"$tmp/test.log" 2>&1 ||
  { cat "$tmp/test.log" >&2; echo "the screenshot test failed" >&2; exit 1; }
[ -n "$(ls "$tmp/shots" 2>/dev/null)" ] || { cat "$tmp/test.log" >&2; echo "no screenshot was written" >&2; exit 1; }

# The folder holds exactly what the test wrote.
mkdir -p docs/screenshots
rm -f docs/screenshots/*.png
mv "$tmp"/shots/*.png docs/screenshots/
ls docs/screenshots/*.png | sed 's/^/Wrote /'
