#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the test suite.
#   scripts/test.sh            normal build in build/
#   scripts/test.sh asan       AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   scripts/test.sh tsan       ThreadSanitizer in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

kind=${1:-normal}
case "$kind" in
  normal) dir=build; opts=() ;;
  asan) dir=build-asan; opts=(-DDASHCAM_ASAN=ON -DDASHCAM_BUILD_BENCH=OFF) ;;
  tsan) dir=build-tsan; opts=(-DDASHCAM_TSAN=ON -DDASHCAM_BUILD_BENCH=OFF) ;;
  *) echo "usage: $0 [normal|asan|tsan]" >&2; exit 2 ;;
esac

jobs=$(nproc)
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opts[@]}"
cmake --build "$dir" -j"$jobs"
export QT_QPA_PLATFORM=offscreen
# LeakSanitizer would report the one-off allocations of Qt and GStreamer at exit.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1}
# The media tests capture and encode in real time: give each about two cores.
test_jobs=$(( jobs / 2 )); test_jobs=$(( test_jobs < 1 ? 1 : test_jobs > 4 ? 4 : test_jobs ))
ctest --test-dir "$dir" --output-on-failure -j"$test_jobs"
