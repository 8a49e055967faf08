#!/bin/sh
# Times builds of the library against each other on a noisy host: the same benchmark binary
# runs once per library in turn, round after round, with each library put under it through
# LD_LIBRARY_PATH (the binary finds libanno through its run path, which that overrides).
# Each library is a directory holding a copy of build/bench/src/libanno.so.0.1.0 named
# libanno.so.0. Prints, per library and benchmark, the fastest time and then every time, in
# the benchmark's unit. Needs the bench preset built (cmake --preset bench && cmake --build
# --preset bench).
#   scripts/alternate-libraries.sh FILTER ROUNDS LIBRARY_DIR... [-- BENCH_BINARY]
#   e.g. mkdir -p /tmp/a && cp build/bench/src/libanno.so.0.1.0 /tmp/a/libanno.so.0
#        (change, rebuild, copy to /tmp/b likewise)
#        scripts/alternate-libraries.sh 'AddAnno/random/entries:16000' 5 /tmp/a /tmp/b
set -eu
if [ $# -lt 3 ]; then
    sed -n '9,12p' "$0" >&2
    exit 2
fi
filter=$1
rounds=$2
shift 2
bench=build/bench/bench/anno_bench
libraries=""
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
        bench=$2
        break
    fi
    libraries="$libraries $1"
    shift
done
out=$(mktemp)
trap 'rm -f "$out"' EXIT
round=1
while [ "$round" -le "$rounds" ]; do
    for library in $libraries; do
        LD_LIBRARY_PATH=$library "$bench" --benchmark_filter="$filter" 2>/dev/null |
            awk -v lib="$library" 'NF >= 6 && $5 ~ /^(ns|us|ms|s)$/ { print lib, $1, $4 }' >>"$out"
    done
    round=$((round + 1))
done
awk '{ key = $1 " " $2; if (!(key in best) || $3 < best[key]) best[key] = $3; all[key] = all[key] " " $3 }
     END { for (key in best) print key, "fastest", best[key], "all", all[key] }' "$out" | sort -k2,2 -k1,1
