#!/usr/bin/env bash
# Pictures of dashcam-viewer for the README, from a real drive on the
# simulated board:
#
#   scripts/viewer-screenshots.sh [OUTDIR] [--no-build] [--2x DIR]   (default OUTDIR docs/pictures)
#
# With --2x the same pictures at twice the scale (QT_SCALE_FACTOR=2) go to DIR.
# dashcam-sim lays out a fresh board in a scratch folder and runs dashcam on
# it; the script drives about 25 seconds with a GPS fix and changing speed and
# one impact, ends the simulation, and lets dashcam-viewer grab its window
# on the card (offscreen platform, no display). DASHCAM_BUILD_DIR names the
# build folder (default ./build).
set -euo pipefail
cd "$(dirname "$0")/.."

out=docs/pictures
build_first=1
double=
while [ $# -gt 0 ]; do
  case "$1" in
    --no-build) build_first=0 ;;
    --2x) double=$(realpath -m "$2"); shift ;;
    *) out=$1 ;;
  esac
  shift
done
out=$(realpath -m "$out")
build=$(realpath -m "${DASHCAM_BUILD_DIR:-build}")

if [ "$build_first" = 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j6 --target dashcam-sim dashcam dashcam-viewer >/dev/null
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dashcam-viewer-shots.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/board
mkdir -p "$root/system/app/Ma" "$out"
# Ten-second files, so that the drive spans a few of them.
cat >"$root/system/app/Ma/quenor.conf" <<'CONF'
front-source = videotestsrc is-live=true pattern=smpte
rear-source = videotestsrc is-live=true pattern=ball
front-capture-resolution = 640x360
rear-capture-resolution = 640x360
file-duration-secs = 10
CONF

log=$scratch/sim.log
{
  sleep 6
  echo "gps fix on"; echo "gps speed 30"; echo "camera move"
  sleep 6
  echo "gps speed 70"
  sleep 4
  echo "impact 3"
  sleep 5
  echo "gps speed 110"
  sleep 8
  echo "acc off"
  sleep 3
  echo quit
} | env TMPDIR="$scratch" XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=offscreen \
  "$build/sim/dashcam-sim" --root "$root" >"$log" 2>&1 || true

if ! ls "$root"/mnt/extsd/DRIVING/REC_*.avi >/dev/null 2>&1; then
  tail -40 "$log" >&2
  echo "viewer-screenshots: the simulated board recorded nothing" >&2
  exit 1
fi
env QT_QPA_PLATFORM=offscreen DASHCAM_VIEWER_AUDIO_SINK=fakesink \
  "$build/viewer/dashcam-viewer" --grab "$out" "$root/mnt/extsd"
if [ -n "$double" ]; then
  env QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 DASHCAM_VIEWER_AUDIO_SINK=fakesink \
    "$build/viewer/dashcam-viewer" --grab "$double" "$root/mnt/extsd"
fi
