#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job on the simulated server.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/bin/klf ]; then
  # Relative by default: klf refuses an option value with a dash inside, which a checkout path may have.
  logdir=${KLF_LOG_DIR:-build/logs}
  mkdir -p "$logdir"
  # -t 20: the 112 launches, 100 ms apart, take about 11 s; the rest leaves well over 10 s of
  # rows with every workload running.
  KLF_MACHINE=sim build/bin/klf -c -ct 1 -t 20 -log "$logdir"
  echo "Logs are in $(cd "$logdir" && pwd)"
else
  echo "klf is not built yet; running the tests instead." >&2
  ctest --test-dir build --output-on-failure -j "$(nproc)"
fi
