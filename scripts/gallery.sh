#!/usr/bin/env bash
# Pictures of every screen and popup, taken from the running application on
# a simulated board, with an index page:
#
#   scripts/gallery.sh [OUTDIR] [--no-build]     (default OUTDIR ./gallery)
#
# dashcam-sim lays out a fresh board in a scratch folder, plays the launcher
# and starts dashcam-gallery (the application's main window with a guide
# that taps through the screens) in place of dashcam. Runs without a display
# (offscreen platform). OUTDIR gets <screen>.png for each screen and
# index.html listing them. DASHCAM_BUILD_DIR names the build folder
# (default ./build).
set -euo pipefail
cd "$(dirname "$0")/.."

out=gallery
build_first=1
for arg in "$@"; do
  case "$arg" in
    --no-build) build_first=0 ;;
    *) out=$arg ;;
  esac
done
out=$(realpath -m "$out")
build=$(realpath -m "${DASHCAM_BUILD_DIR:-build}")

if [ "$build_first" = 1 ]; then
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j"$(nproc)" --target dashcam-sim dashcam-gallery >/dev/null
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/dashcam-gallery.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
root=$scratch/board
mkdir -p "$root/system/app/Ma" "$out"
rm -f "$out"/*.png "$out/index.html"
# Short recordings of small pictures keep the walk quick; the front camera
# shows the moving test picture.
cat >"$root/system/app/Ma/quenor.conf" <<'CONF'
front-source = videotestsrc is-live=true pattern=smpte
rear-source = videotestsrc is-live=true pattern=ball
front-fps = 15
rear-fps = 15
file-duration-secs = 4
CONF

# The simulation ends once the guide has written its index and ended, or
# after a time-out; its launcher's socket names stay in the scratch folder.
log=$scratch/sim.log
{
  for _ in $(seq 1200); do
    if grep -q "dashcam exited with" "$log" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo quit
} | env TMPDIR="$scratch" XDG_RUNTIME_DIR="$scratch" QT_QPA_PLATFORM=offscreen \
  "$build/sim/dashcam-sim" --root "$root" ${DASHCAM_GALLERY_DEBUG:+--debug} --app "${DASHCAM_GALLERY_APP:-$build/sim/gallery/dashcam-gallery}" -- "$out" >"$log" 2>&1 || true

if ! grep -q "dashcam exited with 0" "$log" || [ ! -f "$out/index.html" ]; then
  cp "$log" "$out/sim.log"
  grep -v "^ok" "$log" | tail -40 >&2
  echo "gallery: the whole output is in $out/sim.log" >&2
  echo "gallery: the walk through the screens failed" >&2
  exit 1
fi
grep -P '^[a-z0-9-]+\t' "$log" || true
echo "gallery: $(ls "$out"/*.png | wc -l) pictures and index.html in $out"
