#!/usr/bin/env bash
# Builds the benchmarks in release form (never under sanitizers) and runs them all, or those
# whose names match the regular expression given as the first argument.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
. "$top/tools/jobs.sh"
build="$top/build/bench"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEQ_BUILD_TESTS=OFF -DZEQ_BUILD_BENCH=ON
cmake --build "$build" -j "$(zeq_jobs)"
filter=${1:-.}
for b in "$build"/bench/zeq_*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_filter="$filter"
done
