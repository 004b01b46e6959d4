#!/usr/bin/env bash
# Installs what is missing, builds the test suite and runs it twice: the
# concurrency tests under ThreadSanitizer, then every test under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
jobs=$(nproc)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# Tests whose names say they race threads against each other.
tsan="$top/build/tsan"
cmake -S "$top" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEQ_SANITIZE=thread -DZEQ_BUILD_BENCH=OFF
cmake --build "$tsan" -j "$jobs"
(cd "$tsan" && ctest --output-on-failure -j "$jobs" -R 'Concurrent|Stress|Race|Threaded')

asan="$top/build/asan"
cmake -S "$top" -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEQ_SANITIZE=address,undefined
cmake --build "$asan" -j "$jobs"
(cd "$asan" && ctest --output-on-failure -j "$jobs")
