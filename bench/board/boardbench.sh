#!/bin/bash
# The whole simulated board under pressure: the real dashcam through
# dashcam-sim at a CPU quota of 1.0, 0.5 and 0.3 of a core and on two cores
# beside 8 busy loops, with test pictures (1080p + 720p) and with the road
# video as front camera and driver assistance on; 20-s files, two impacts a
# run. Prints each run's figures and a table of them all.
#
#   bash bench/board/boardbench.sh [SECONDS] [RUN...]     (as root)
#
# SECONDS is each run's recording time (default 180; 60 makes a short smoke
# run). RUN names runs of the matrix, e.g. q0.3-road loops8-pattern (default:
# all eight). The programs are taken from BOARDBENCH_BUILD (default ./build),
# the boards are kept in BOARDBENCH_KEEP (default a new temporary folder),
# BOARDBENCH_CORES names the loops runs' two cores (default the two idlest).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
seconds=180
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi
args=(--seconds "$seconds" --build "${BOARDBENCH_BUILD:-$here/../../build}")
[ -n "${BOARDBENCH_KEEP:-}" ] && args+=(--keep "$BOARDBENCH_KEEP")
[ -n "${BOARDBENCH_CORES:-}" ] && args+=(--cores "$BOARDBENCH_CORES")
[ -n "${BOARDBENCH_JSON:-}" ] && args+=(--json "$BOARDBENCH_JSON")
exec python3 "$here/boardbench.py" "${args[@]}" "$@"
