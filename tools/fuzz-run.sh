#!/usr/bin/env bash
# Runs each fuzz target of a libFuzzer build (CC=clang CXX=clang++ tools/test.sh makes one in
# build/asan-clang) for a while on a fresh corpus: the target's seed folders and the seeds it
# writes itself, as its suite entry has them. A few run at once; each prints its executions per
# second, coverage and whether it found anything. Inputs that crash are kept beside the run's
# log (build folder/fuzz-runs/<target>/), to be added to tests/fuzz/seeds/.
#   tools/fuzz-run.sh <libFuzzer build folder> [seconds per target, 240] [runs at once, 4] [name regex]
# FUZZ_RUN_DIR names another folder for the logs (the build folder's fuzz-runs/ by default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-240}
parallel=${3:-4}
filter=${4:-.}
out="${FUZZ_RUN_DIR:-$build/fuzz-runs}"
rm -rf "$out"
mkdir -p "$out"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp:print_suppressions=0}

# One line per target: its name, then its suite command (program, -runs, -seed, -max_len, work
# folder, seed folders).
(cd "$build" && ctest --show-only=json-v1) | jq -r --arg f "$filter" '
  .tests[] | select(.name | startswith("Fuzz.")) | select(.name[5:] | test($f))
  | [.name[5:]] + .command | @sh' > "$out/commands"

run() {
  local name=$1 program=$2
  shift 2
  local dir="$out/$name" args=()
  mkdir -p "$dir/corpus"
  for a in "$@"; do
    case "$a" in
      -runs=*) args+=("-max_total_time=$seconds") ;;
      -seed=* | -max_len=*) args+=("$a") ;;
      */fuzz-"$name") args+=("$dir/corpus") ;;
      *) args+=("$a") ;;
    esac
  done
  local status=0
  "$program" -print_final_stats=1 -artifact_prefix="$dir/" "${args[@]}" > "$dir/log" 2>&1 || status=$?
  local execs rate cov ft
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
  local found="nothing"
  [ "$status" -eq 0 ] || found="FOUND (exit $status, see $dir/log)"
  printf '%-20s %10s execs %7s/s cov %6s ft %6s  %s\n' "$name" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" \
    "$found" | tee "$dir/summary"
}
export -f run
export out seconds

count=$(wc -l < "$out/commands")
echo "fuzz-run: $count targets, ${seconds}s each, $parallel at once"
tr '\n' '\0' < "$out/commands" | xargs -0 -P "$parallel" -I{} bash -c "eval run {}"
cat "$out"/*/summary > "$out/summary"
! grep -q FOUND "$out/summary"
