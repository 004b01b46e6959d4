#!/usr/bin/env bash
# Installs what is missing, builds the test suite and runs it three times: in
# the optimised build, the concurrency tests under ThreadSanitizer, then every
# test under AddressSanitizer and UndefinedBehaviorSanitizer. Editor tests need a display:
# without one the runs happen on a virtual X server.
#
# CC=clang CXX=clang++ tools/test.sh builds with clang instead, in build
# folders of their own (build/tsan-clang, build/asan-clang); there the fuzz
# targets are built with libFuzzer and every library with its coverage hooks.
#
# First, every test runs in the plain optimised build (RelWithDebInfo, no
# sanitizer), in build/rel (build/rel-clang with clang); the AddressSanitizer
# pass skips the stress runs already made in the optimised and ThreadSanitizer
# ones.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
. "$top/tools/jobs.sh"
jobs=$(zeq_jobs)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/tsan.supp}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/lsan.supp}

suffix=""
compilers=()
if [ -n "${CXX:-}" ] && "${CXX}" --version 2>/dev/null | grep -q clang; then
  suffix="-clang"
  compilers=(-DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="$CXX")
fi

run_ctest() {
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" ctest "$@"
  else
    ctest "$@"
  fi
}

# No source includes a header of a later layer.
"$top/tools/check-layers.sh"

# The optimised build without sanitizers, whose code and timing are those of what ships; it runs
# first, the quickest to build, so a failing test stops the command before the slower passes. The
# benchmarks are compiled here only (never run): the sanitizer builds leave them out. The programs
# of hundreds of tests run as a few shards each (one process a shard, not a test).
opt="$top/build/rel$suffix"
# Line tables are enough for the backtraces of a failing test; full debug information costs a
# third of the compile time.
cmake -S "$top" -B "$opt" -G Ninja "${compilers[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEQ_BUILD_BENCH=ON \
  -DZEQ_BUILD_PLUGIN_TIMER=OFF -DZEQ_SHARD_TESTS=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
cmake --build "$opt" -j "$jobs"

# Clang must accept what GCC builds (the clang path of this command and the libFuzzer targets stand
# on it): with GCC, every source of the optimised build is compiled once more by clang, for its
# errors alone. Left out when clang builds everything here anyway.
if [ -z "$suffix" ]; then
  "$top/tools/check-clang.sh" "$opt" "$jobs"
fi

(cd "$opt" && run_ctest --output-on-failure -j "$jobs")

# The sanitizer builds draw the products' pictures with the optimised build's asset generator:
# the same program from the same sources, ten times quicker than an instrumented one.
generator="$opt/tools/assetgen/zeq_assetgen"
# ZEQ_PRUNE_BUILDS=1 (CI sets it) removes each pass's build folder once its tests have passed,
# keeping the generator: the three trees together take more disk than a CI machine may have.
if [ "${ZEQ_PRUNE_BUILDS:-0}" = 1 ]; then
  mkdir -p "$top/build/assetgen"
  cp "$generator" "$top/build/assetgen/zeq_assetgen"
  generator="$top/build/assetgen/zeq_assetgen"
  rm -rf "$opt"
fi
assetgen=(-DZEQ_ASSET_GENERATOR="$generator")

# Tests whose names say they race threads against each other (only their sources are compiled).
tsan="$top/build/tsan$suffix"
cmake -S "$top" -B "$tsan" -G Ninja "${compilers[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEQ_SANITIZE=thread -DZEQ_BUILD_BENCH=OFF \
  "${assetgen[@]}"
cmake --build "$tsan" -j "$jobs"
(cd "$tsan" && run_ctest --output-on-failure -j "$jobs" -R 'Concurrent|Stress|Race|Threaded')
if [ "${ZEQ_PRUNE_BUILDS:-0}" = 1 ]; then
  rm -rf "$tsan"
fi

# Every test but the stress runs, which repeat for a bounded time what other tests check once and
# have run in both passes above. Test processes are capped like the compile jobs: by free memory.
# Here too the largest programs run as shards: an instrumented process costs more to start and end
# than most of their tests run.
asan="$top/build/asan$suffix"
cmake -S "$top" -B "$asan" -G Ninja "${compilers[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEQ_SANITIZE=address,undefined -DZEQ_BUILD_BENCH=OFF \
  -DZEQ_SHARD_TESTS=ON "${assetgen[@]}"
cmake --build "$asan" -j "$jobs"
(cd "$asan" && run_ctest --output-on-failure -j "$(zeq_jobs)" -E 'Stress')
