#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the test suite.
#   scripts/test.sh                normal build in build/
#   scripts/test.sh asan           AddressSanitizer + UndefinedBehaviorSanitizer in build-asan/
#   scripts/test.sh tsan           ThreadSanitizer in build-tsan/
#   scripts/test.sh fuzz [SECONDS] the fuzz targets (clang, libFuzzer) in build-fuzz/, each
#                                  SECONDS (default 60) on its corpus
#   scripts/test.sh board          the 32-bit ARM board build and its suite under emulation,
#                                  in a Debian 12 chroot (root; DASHCAM_BOARD_CHROOT, default
#                                  /work/chroot-armhf or ./chroot-armhf)
#   scripts/test.sh powercut [N]   N power cuts (default 100) of the recorder on a FAT32 card in a
#                                  virtual machine (root; scripts/powercut.sh)
# Extra arguments after the kind go to ctest (e.g. -R test_e2e, -E test_e2e).
# A sanitizer suite fails on any report of any program it ran, also one
# that a test did not look at: the reports are written to
# <build folder>/sanitizer-reports/ and listed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-normal}
[ $# -eq 0 ] || shift

jobs=$(nproc)
jobs=$(( jobs > 6 ? 6 : jobs ))
export QT_QPA_PLATFORM=offscreen

case "$kind" in
  normal) dir=build; opts=() ;;
  asan) dir=build-asan; opts=(-DDASHCAM_ASAN=ON -DDASHCAM_BUILD_BENCH=OFF) ;;
  tsan) dir=build-tsan; opts=(-DDASHCAM_TSAN=ON -DDASHCAM_BUILD_BENCH=OFF) ;;
  fuzz)
    bash scripts/install-deps.sh --fuzz
    exec bash scripts/fuzz.sh "$@" ;;
  board)
    chroot_dir=${DASHCAM_BOARD_CHROOT:-}
    if [ -z "$chroot_dir" ]; then
      if [ -d /work ]; then chroot_dir=/work/chroot-armhf; else chroot_dir=$PWD/chroot-armhf; fi
    fi
    exec bash scripts/cross-armhf.sh --chroot "$chroot_dir" "$@" ;;
  powercut)
    exec bash scripts/powercut.sh "$@" ;;
  *) echo "usage: $0 [normal|asan|tsan|fuzz [SECONDS]|board|powercut [N]] [ctest arguments]" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

reports=$PWD/$dir/sanitizer-reports
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opts[@]}"
cmake --build "$dir" -j"$jobs"

if [ "$kind" != normal ]; then
  rm -rf "$reports"
  mkdir -p "$reports"
  # Errors end the program (ASan always, UBSan because the build does not
  # recover); LeakSanitizer would report the one-off allocations of Qt and
  # GStreamer at exit. The race detector's options are set per test by
  # CMake, with this folder (tests/CMakeLists.txt).
  export ASAN_OPTIONS="detect_leaks=0:log_path=$reports/asan"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
fi

# The media tests capture and encode in real time: give each about two cores.
test_jobs=$(( $(nproc) / 2 )); test_jobs=$(( test_jobs < 1 ? 1 : test_jobs > 4 ? 4 : test_jobs ))
rc=0
ctest --test-dir "$dir" --output-on-failure -j"$test_jobs" "$@" || rc=$?

if [ "$kind" != normal ] && [ -n "$(ls -A "$reports")" ]; then
  echo "test.sh: sanitizer reports in $reports:" >&2
  for f in "$reports"/*; do
    echo "==== $f" >&2
    cat "$f" >&2
  done
  rc=1
fi
exit $rc
