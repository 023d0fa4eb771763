#!/bin/bash
# A long run of the whole simulated board: the real dashcam through
# dashcam-sim on two cores of its own, the road video as front camera with
# driver assistance on at 80 km/h, 20-s files. A line a minute (resident
# size, 411s, reboots) and at the end the run's figures and the resident
# growth in MB an hour (a line through the last application life's samples
# from its 10th minute on).
#
#   bash bench/board/soak.sh [SECONDS]     (as root; default 7200)
#
# The programs are copied from BOARDBENCH_BUILD (default ./build) first, so a
# rebuild meanwhile does not touch the run; BOARDBENCH_CORES names the two
# cores (default the two idlest), BOARDBENCH_KEEP keeps the board.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
seconds="${1:-7200}"
build="${BOARDBENCH_BUILD:-$here/../../build}"
bin="$(mktemp -d /tmp/dashcam-soak-bin.XXXXXX)"
trap 'rm -rf "$bin"' EXIT
mkdir -p "$bin/sim" "$bin/app"
cp "$build/sim/dashcam-sim" "$bin/sim/"
cp "$build/app/dashcam" "$bin/app/"
args=(--soak --seconds "$seconds" --build "$bin")
[ -n "${BOARDBENCH_KEEP:-}" ] && args+=(--keep "$BOARDBENCH_KEEP")
[ -n "${BOARDBENCH_CORES:-}" ] && args+=(--cores "$BOARDBENCH_CORES")
[ -n "${BOARDBENCH_JSON:-}" ] && args+=(--json "$BOARDBENCH_JSON")
python3 "$here/boardbench.py" "${args[@]}"
