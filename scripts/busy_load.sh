#!/usr/bin/env bash
# Extra load for timing measurements: one busy loop per CPU, at the ordinary priority, for the
# seconds given (default 600), or until this script gets SIGTERM or SIGINT.
set -u
seconds=${1:-600}
loops=()
for ((i = 0; i < $(nproc); ++i)); do
    timeout "$seconds" bash -c 'while :; do :; done' &
    loops+=($!)
done
trap 'kill "${loops[@]}" 2>/dev/null; exit 0' TERM INT
wait
