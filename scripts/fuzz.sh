#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz/*/) with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/ and runs
# each for SECONDS on its seed corpus (scripts/test.sh fuzz [SECONDS]).
# A crash, a hang (one input over 10 s), running out of memory or any
# sanitizer report fails the run; the input that did it is copied into the
# target's corpus folder as a regression case (commit it with the fix), and
# every build's suite then replays it (fuzz_<name>_corpus).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
dir=build-fuzz
jobs=$(nproc); jobs=$(( jobs > 6 ? 6 : jobs ))

CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDASHCAM_FUZZ=ON -DDASHCAM_BUILD_BENCH=OFF
cmake --build "$dir" -j"$jobs" --target dashcam_fuzzers

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for marker in $(find "$dir/tests/fuzz" -name corpus-dir.txt | sort); do
  bindir=$(dirname "$marker")
  name=$(basename "$bindir")
  program=$bindir/fuzz_$name
  corpus=$(cat "$marker")
  [ -x "$program" ] || { echo "fuzz: $program was not built" >&2; failed+=("$name"); continue; }
  work=$(mktemp -d)
  mkdir "$work/found"
  echo "fuzz: $name for ${seconds}s on $corpus"
  rc=0
  # New inputs go to a scratch folder: the corpus in git stays small.
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/found" "$corpus" > "$work/log" 2>&1 || rc=$?
  tail -n 15 "$work/log"
  if [ $rc -ne 0 ]; then
    failed+=("$name")
    kept=0
    for artifact in "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-*; do
      [ -f "$artifact" ] || continue
      cp "$artifact" "$corpus/regression-$(basename "$artifact")"
      echo "fuzz: $name: kept $corpus/regression-$(basename "$artifact")" >&2
      kept=1
    done
    [ $kept -eq 1 ] || { echo "fuzz: $name ended with $rc and left no input; its output:" >&2; cat "$work/log" >&2; }
  fi
  rm -rf "$work"
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: every target ran ${seconds}s without a fault"
