#!/usr/bin/env bash
# The PMAX release and the launch spacing on a loaded machine: starts scripts/busy_load.sh (one
# busy loop per CPU, on top of whatever else runs) for the whole measurement, runs
# pmax_release_bench RUNS times (default 5) and scripts/launch_spacing.sh for RUNS runs, and
# prints each run's figures and, per workload count, the median ratio of the release's spread
# to the same-run baseline (goal: at most 2).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
bin=${KLF_BUILD_DIR:-build}/bin
scripts/busy_load.sh 3600 &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT
echo "load: $(nproc) busy loops; load average $(cut -d' ' -f1-3 /proc/loadavg)"
results=$(mktemp)
for ((run = 1; run <= runs; ++run)); do
    "$bin/pmax_release_bench" 2>/dev/null | awk -v run="$run" '/^BM_PmaxRelease\// {
        split($1, name, "/")
        line = sprintf("run %d, %d workloads:", run, name[2])
        for (i = 2; i <= NF; ++i) {
            if (split($i, kv, "=") != 2) continue
            v = kv[2]
            if (v ~ /k$/) v = substr(v, 1, length(v) - 1) * 1000
            if (kv[1] == "spread_us" || kv[1] == "baseline_us") line = line sprintf(" %s %.0f", kv[1], v)
            if (kv[1] == "ratio") { line = line sprintf(" ratio %.2f", v); ratio = v }
            if (kv[1] ~ /realtime/) line = line " " $i
        }
        print line
        printf "%d %s\n", name[2], ratio >"/dev/stderr"
    }' 2>>"$results"
done
for n in 8 56; do
    awk -v n="$n" '$1 == n { print $2 }' "$results" | sort -g | awk -v n="$n" '
        { r[NR] = $1 } END { if (NR) printf "%d workloads: median ratio %.2f of %d runs (goal at most 2)\n", n, r[int((NR + 1) / 2)], NR }'
done
rm -f "$results"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
scripts/launch_spacing.sh "$runs"
