#!/bin/bash
# Pictures of the screens, grabbed from the real widgets on the offscreen
# platform: bash scripts/screenshots.sh [output folder] (default ./screenshots).
# Builds what is missing in ./build first. A screen is added by one line in
# the table of tests/screenshots/screenshots.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-screenshots}")
build=${DASHCAM_BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j"$(nproc)" --target dashcam-screenshots
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$out"
# A board root of its own (the card, the launcher's socket names) and no
# display needed.
DASHCAM_ROOT="$scratch" TMPDIR="$scratch" XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=offscreen \
    "$build/tests/screenshots/dashcam-screenshots" "$out" >"$scratch/list.txt" 2>"$scratch/log.txt" || {
    cat "$scratch/log.txt" >&2
    exit 1
}
cat "$scratch/list.txt"
echo "screenshots written to $out"
