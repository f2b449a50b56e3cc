#!/usr/bin/env bash
# Makes docs/screenshots/main-window.png: klf's main window on the simulated server, under a
# virtual X server (Xvfb), with fresh settings. Builds klf first when needed.
# With "graph": docs/screenshots/graph.png, the Graph tab after its chart ran for a while with the
# CPU test started.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target klf -j "$(nproc)"

out=docs/screenshots/main-window.png
page="" clicks="" delay=""
if [ "${1:-}" = graph ]; then
  out=docs/screenshots/graph.png page=Graph clicks=m_btnStart,m_btnStartGraph delay=20000
fi
mkdir -p "$(dirname "$out")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The window writes the picture of itself once it shows (KLF_SCREENSHOT); SIGTERM then closes it.
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY \
  XDG_RUNTIME_DIR="$tmp" XDG_CONFIG_HOME="$tmp/config" KLF_MACHINE=sim KLF_SCREENSHOT="$tmp/shot.png" \
  KLF_SCREENSHOT_PAGE="$page" KLF_SCREENSHOT_CLICK="$clicks" KLF_SCREENSHOT_DELAY_MS="$delay" \
  xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
    build/bin/klf & pid=$!
    for _ in $(seq 600); do [ -f "$KLF_SCREENSHOT" ] && break; sleep 0.2; done
    kill -TERM "$pid"
    wait "$pid"'
[ -f "$tmp/shot.png" ] || { echo "no screenshot was written" >&2; exit 1; }
mv "$tmp/shot.png" "$out"
echo "Wrote $out"
