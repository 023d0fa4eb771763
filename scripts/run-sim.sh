#!/usr/bin/env bash
# Installs what is missing, builds, and runs the dash camera on a simulated
# board under ./simboard (or the folder given as the first argument). The
# application's window appears on the display when there is one, otherwise it
# runs on the offscreen platform. Commands for the simulated board are read on
# standard input.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target dashcam dashcam-sim quenor-read

root=${1:-$PWD/simboard}
if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
fi
exec ./build/sim/dashcam-sim --root "$root" --debug
