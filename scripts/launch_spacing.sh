#!/usr/bin/env bash
# The console main job's launch spacing: runs `KLF_MACHINE=sim build/bin/klf -c -ct 1 -t 20 -log DIR`
# RUNS times (default 5) and takes each ravcore child's start time from /proc/<pid>/stat (field 22,
# in clock ticks: 10 ms on the usual kernel). Per run: the workloads seen, the mean spacing
# (first to last start over the launches between), the longest gap, and how far the last launch
# is behind its absolute time (first start + 100 ms per launch; negative: ahead of it).
# Goal: mean within 1 % of 100 ms and the last launch at most 100 ms behind, in every run.
# The watcher raises its own priority where allowed: with every CPU busy it would otherwise
# look too seldom to see each workload before the run ends them.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
klf=${KLF_BUILD_DIR:-build}/bin/klf
logs=$(mktemp -d /tmp/klfspacingXXXXXX)
tick_ms=$(awk -v hz="$(getconf CLK_TCK)" 'BEGIN { print 1000 / hz }')
trap 'rm -rf "$logs"' EXIT
renice -n -10 -p $$ >/dev/null 2>&1 || true
failed=0
for ((run = 1; run <= runs; ++run)); do
    KLF_MACHINE=sim "$klf" -c -ct 1 -t 20 -log "$logs" >"$logs/out" 2>&1 &
    pid=$!
    : >"$logs/starts"
    while kill -0 "$pid" 2>/dev/null; do
        # Children of any of klf's threads (one of them starts the workloads), once past exec.
        children=$(cat /proc/"$pid"/task/*/children 2>/dev/null || true)
        (cd /proc && awk '$2 == "(ravcore)" { print FILENAME, $22 }' $(printf '%s/stat ' $children) 2>/dev/null) \
            >>"$logs/starts" || true
        sleep 0.5
    done
    wait "$pid" || echo "run $run: klf ended with status $?"
    sort -u -k1,1 "$logs/starts" | awk '{ print $2 }' | sort -n | awk -v run="$run" -v tick="$tick_ms" '
        { t[NR] = $1 }
        END {
            n = NR
            if (n < 2) { printf "run %d: %d workloads seen\n", run, n; exit 1 }
            gap = 0
            for (i = 2; i <= n; ++i) if (t[i] - t[i - 1] > gap) gap = t[i] - t[i - 1]
            mean = (t[n] - t[1]) * tick / (n - 1)
            behind = (t[n] - t[1]) * tick - (n - 1) * 100
            ok = (mean >= 99 && mean <= 101 && behind <= 100)
            printf "run %d: %d workloads, mean spacing %.2f ms, longest gap %.0f ms, last launch %+.0f ms from its time%s\n",
                   run, n, mean, gap * tick, behind, ok ? "" : "  (goal missed)"
            exit ok ? 0 : 1
        }' || failed=1
done
exit "$failed"
