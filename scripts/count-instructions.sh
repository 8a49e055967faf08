#!/bin/sh
# Instructions the library and the toolkit stand-in run per annotation added, counted by
# callgrind inside ANAddAnno for one of the 64,000-entry adding benchmarks. Unlike the
# benchmarks' times, the count is the same from run to run whatever else the machine is
# doing, so it tells small changes apart on a noisy host. Needs valgrind and the bench
# preset built (cmake --preset bench && cmake --build --preset bench).
#   scripts/count-instructions.sh [document|reverse|random] [build dir]
set -eu
order=${1:-random}
build=${2:-build/bench}
out=$(mktemp)
trap 'rm -f "$out" "$out.cg"' EXIT
valgrind --tool=callgrind --toggle-collect=ANAddAnno --callgrind-out-file="$out.cg" \
    "$build/bench/anno_bench" --benchmark_filter="AddAnno/$order/entries:64000" \
    --benchmark_repetitions=1 >"$out" 2>&1
iterations=$(grep -E "^AddAnno/$order/entries:64000" "$out" | awk '{print $6}')
collected=$(grep -oE "Collected : [0-9]+" "$out" | awk '{print $3}')
echo "$order: $((collected / (iterations * 64038))) instructions per annotation added" \
    "($iterations iterations of 64,038)"
