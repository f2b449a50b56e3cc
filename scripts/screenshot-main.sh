#!/usr/bin/env bash
# Makes docs/screenshots/main-window.png: klf's main window on the simulated server, under a
# virtual X server (Xvfb), with fresh settings; and docs/screenshots/datalog.png: the Data Log page
# with rows recorded on a simulated part with graphics. Builds klf and the widget tests first when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target klf test_gui_widgets -j "$(nproc)"

out=docs/screenshots/main-window.png
mkdir -p "$(dirname "$out")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The window writes the picture of itself once it shows (KLF_SCREENSHOT); SIGTERM then closes it.
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY \
  XDG_RUNTIME_DIR="$tmp" XDG_CONFIG_HOME="$tmp/config" KLF_MACHINE=sim KLF_SCREENSHOT="$tmp/shot.png" \
  xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    build/bin/klf & pid=$!
    for _ in $(seq 300); do [ -f "$KLF_SCREENSHOT" ] && break; sleep 0.2; done
    kill -TERM "$pid"
    wait "$pid"'
[ -f "$tmp/shot.png" ] || { echo "no screenshot was written" >&2; exit 1; }
mv "$tmp/shot.png" "$out"
echo "Wrote $out"

# The widget tests draw the Data Log page off screen after a few ticks.
datalog=docs/screenshots/datalog.png
KLF_DATALOG_SCREENSHOT="$tmp/datalog.png" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$tmp" \
  build/bin/test_gui_widgets --gtest_filter='DataLogPageTest.Screenshot' >/dev/null
[ -f "$tmp/datalog.png" ] || { echo "no Data Log screenshot was written" >&2; exit 1; }
mv "$tmp/datalog.png" "$datalog"
echo "Wrote $datalog"
