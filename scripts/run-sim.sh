#!/usr/bin/env bash
# Installs what is missing, builds, and runs the dash camera on a simulated
# board under ./simboard (or the folder given with --root). Commands for the
# simulated board are read on standard input (and on DIR/run/sim.sock).
#
#   scripts/run-sim.sh [--root DIR] [--vnc [PORT]] [--road] [dashcam-sim options...]
#
# --road feeds the lane video of the tests (tests/data/road) as the front
# camera, looped, with driver assistance looking at it: lane-departure warning
# and ADAS switched on in the settings and the diagnostic overlay (the found
# lines and vehicle boxes over the live view) shown.
#
# With a display (DISPLAY set) the 480 x 320 screen opens in a window and a
# mouse click is a touch. Without one the application runs on the offscreen
# platform, unless --vnc is given: then it runs on a virtual X display that a
# VNC server shares on the loopback interface only (port 5900 unless given),
# with a password made for this run. From another machine, tunnel it through
# SSH:  ssh -L 5900:localhost:5900 user@this-machine  and point the viewer at
# localhost:5900.
#
# DASHCAM_BUILD_DIR names the build folder (default ./build); with
# DASHCAM_NO_BUILD=1 the programs already built there are run as they are.
set -euo pipefail
cd "$(dirname "$0")/.."

root=$PWD/simboard
vnc_port=
road=0
sim_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root=$2; shift 2 ;;
    --vnc)
      vnc_port=5900
      if [ $# -gt 1 ] && [[ $2 =~ ^[0-9]+$ ]]; then vnc_port=$2; shift; fi
      shift ;;
    --road) road=1; shift ;;
    *) sim_args+=("$1"); shift ;;
  esac
done
# The first argument may still be the board folder, as it was before --root.
if [ ${#sim_args[@]} -gt 0 ] && [[ ${sim_args[0]} != -* ]]; then
  root=${sim_args[0]}
  sim_args=("${sim_args[@]:1}")
fi

build=${DASHCAM_BUILD_DIR:-build}
if [ "${DASHCAM_NO_BUILD:-0}" != 1 ]; then
  bash scripts/install-deps.sh
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target dashcam dashcam-sim quenor-read dashcam-viewer
fi

if [ "$road" = 1 ]; then
  sim_args+=(--front-camera "$PWD/tests/data/road/lanes-solid-white-right.mp4")
  # Lane warning and driver assistance on, and the overlay shown, in a setup
  # file of the board's defaults (the simulation writes it the first time).
  "$build/sim/dashcam-sim" --root "$root" --layout-only >/dev/null
  mkdir -p "$root/mnt/extsd"
  if [ ! -f "$root/mnt/extsd/setup.cfg" ]; then
    {
      for _ in $(seq 300); do
        if [ -f "$root/mnt/extsd/setup.cfg" ]; then break; fi
        sleep 0.2
      done
      sleep 1
      echo quit
    } | QT_QPA_PLATFORM=offscreen "$build/sim/dashcam-sim" --root "$root" >/dev/null 2>&1 || true
  fi
  if [ -f "$root/mnt/extsd/setup.cfg" ]; then
    sed -i 's/^\(LDWS Set On *:\) 0$/\1 1/; s/^\(Sensitivity_ADAS *:\) 0$/\1 1/' "$root/mnt/extsd/setup.cfg"
  fi
  touch "$root/mnt/extsd/ShowOSD.txt"
fi

if [ -z "$vnc_port" ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
  fi
  exec "$build/sim/dashcam-sim" --root "$root" --debug "${sim_args[@]}"
fi

# A virtual display of the screen's size, shared by VNC on loopback only.
pids=()
sim_pid=
cleanup() {
  # The simulation first (with the application it started), then the VNC
  # server and the display it shows.
  if [ -n "$sim_pid" ]; then
    pkill -TERM -P "$sim_pid" 2>/dev/null || true
    kill "$sim_pid" 2>/dev/null || true
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$vnc_dir"
}
vnc_dir=$(mktemp -d "${TMPDIR:-/tmp}/dashcam-vnc.XXXXXX")
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=:$n; break; fi
done
[ -n "$display" ] || { echo "run-sim: no free X display number" >&2; exit 1; }
Xvfb "$display" -screen 0 480x320x24 -nolisten tcp >"$vnc_dir/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
# Another run may have taken the same number a moment earlier.
kill -0 "${pids[-1]}" 2>/dev/null || { cat "$vnc_dir/xvfb.log" >&2; echo "run-sim: Xvfb did not start on $display" >&2; exit 1; }

password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 8)
x11vnc -storepasswd "$password" "$vnc_dir/passwd" >/dev/null 2>&1
x11vnc -display "$display" -localhost -rfbport "$vnc_port" -rfbauth "$vnc_dir/passwd" -forever -shared \
  -quiet >"$vnc_dir/x11vnc.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  if ss -ltn "sport = :$vnc_port" 2>/dev/null | grep -q LISTEN; then break; fi
  kill -0 "${pids[-1]}" 2>/dev/null || { cat "$vnc_dir/x11vnc.log" >&2; echo "run-sim: the VNC server did not start" >&2; exit 1; }
  sleep 0.1
done
echo "run-sim: X display $display, VNC on 127.0.0.1:$vnc_port (loopback only), password $password"
echo "run-sim: from another machine: ssh -L $vnc_port:localhost:$vnc_port $(id -un)@$(hostname)"

export DISPLAY=$display QT_QPA_PLATFORM=xcb
# In the background so that a TERM or INT ends everything this script
# started; the board's commands still come from this script's input.
"$build/sim/dashcam-sim" --root "$root" --debug "${sim_args[@]}" <&0 &
sim_pid=$!
rc=0
wait "$sim_pid" || rc=$?
sim_pid=
exit "$rc"
