#!/usr/bin/env bash
# Makes the README's pictures on the simulated server, with fresh settings:
#   docs/screenshots/main-window.png  the main window as it opens (under a virtual X server, Xvfb);
#   docs/screenshots/graph.png        the Graph tab after its chart ran for a while with the CPU test started;
#   docs/screenshots/datalog.png      the Data Log page with rows recorded on a simulated part with graphics;
#   docs/screenshots/monitor.png      the Monitor tab a few ticks after the CPU test started.
# With an argument (main, graph, datalog or monitor) only that one. Builds klf and the widget tests first when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target klf test_gui_widgets -j "$(nproc)"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p docs/screenshots

# window_shot OUT PAGE CLICKS DELAY_MS: the window writes the picture of itself once it shows
# (KLF_SCREENSHOT), after selecting PAGE, clicking CLICKS and waiting DELAY_MS; SIGTERM then closes it.
window_shot() {
  rm -f "$tmp/shot.png"
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY \
    XDG_RUNTIME_DIR="$tmp" XDG_CONFIG_HOME="$tmp/config" KLF_MACHINE=sim KLF_SCREENSHOT="$tmp/shot.png" \
    KLF_SCREENSHOT_PAGE="$2" KLF_SCREENSHOT_CLICK="$3" KLF_SCREENSHOT_DELAY_MS="$4" \
    xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
      build/bin/klf & pid=$!
      for _ in $(seq 600); do [ -f "$KLF_SCREENSHOT" ] && break; sleep 0.2; done
      kill -TERM "$pid"
      wait "$pid"'
  [ -f "$tmp/shot.png" ] || { echo "no screenshot was written for $1" >&2; exit 1; }
  mv "$tmp/shot.png" "$1"
  echo "Wrote $1"
}

# The widget tests draw the Data Log page off screen after a few ticks.
datalog_shot() {
  KLF_DATALOG_SCREENSHOT="$tmp/datalog.png" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$tmp" \
    build/bin/test_gui_widgets --gtest_filter='DataLogPageTest.Screenshot' >/dev/null
  [ -f "$tmp/datalog.png" ] || { echo "no Data Log screenshot was written" >&2; exit 1; }
  mv "$tmp/datalog.png" docs/screenshots/datalog.png
  echo "Wrote docs/screenshots/datalog.png"
}

what=${1:-all}
case $what in main | all) window_shot docs/screenshots/main-window.png "" "" "" ;; esac
case $what in graph | all) window_shot docs/screenshots/graph.png Graph m_btnStart,m_btnStartGraph 20000 ;; esac
case $what in datalog | all) datalog_shot ;; esac
case $what in monitor | all) window_shot docs/screenshots/monitor.png Monitor m_btnStart 4000 ;; esac
