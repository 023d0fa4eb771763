#!/usr/bin/env bash
# Cross-builds the dash camera application, the simulated board and the tests
# for the 32-bit ARM board (armhf) with Debian's cross compiler against
# Debian's armhf packages (multiarch), then runs the whole test suite under
# user-mode emulation and prints a table of the test programs that passed and
# failed.
#
#   scripts/cross-armhf.sh                 on this Debian 12 machine: installs
#                                          what is missing, builds in
#                                          build-armhf/, runs the suite
#   scripts/cross-armhf.sh --chroot DIR    the same inside a Debian 12 chroot at
#                                          DIR (made with debootstrap when
#                                          missing); this machine's packages
#                                          stay as they are
#   --no-test                              installs and builds only
#   --install-only, --build-only,
#   --test-only, --no-install              one step, or all but the install
#   -R REGEX                               runs only the matching tests
#   --measure                              after the suite, prints what the
#                                          board build costs: program sizes
#                                          and the memory of dashcam after
#                                          start-up under emulation
#   --measure-only                         only that, on an existing build
#
# The armhf -dev packages cannot all be installed beside their amd64 copies
# (some are not co-installable), so the install is simulated first and the
# script stops instead of letting apt remove or downgrade an installed
# package: on such a machine use --chroot.
#
# Under emulation a test program that starts another program of ours (the
# simulated board starting the application) needs the kernel to hand ARM
# programs to qemu. The handler is registered in a user namespace of the
# suite's own (binfmt_misc has one instance per user namespace; Linux 6.7 and
# later), never for the whole machine; it goes away with the suite. Creating
# that namespace with the machine's own user ids takes root. The suite runs under
# scripts/no-pidfd-wait.c, which steers Qt around a gap of the emulator.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
triplet=arm-linux-gnueabihf
chroot_dir=""
do_install=1
do_build=1
do_test=1
do_measure=0
test_regex=""
build_dir_name=build-armhf

while [ $# -gt 0 ]; do
  case "$1" in
    --chroot) chroot_dir=$(realpath -m "$2"); shift 2 ;;
    --no-test) do_test=0; shift ;;
    --install-only) do_build=0; do_test=0; shift ;;
    --no-install) do_install=0; shift ;;
    --build-only) do_install=0; do_test=0; shift ;;
    --test-only) do_install=0; do_build=0; shift ;;
    -R) test_regex=$2; shift 2 ;;
    --measure) do_measure=1; shift ;;
    --measure-only) do_install=0; do_build=0; do_test=0; do_measure=1; shift ;;
    *) echo "usage: $0 [--chroot DIR] [--no-test|--install-only|--build-only|--test-only|--no-install]" \
            "[-R REGEX] [--measure|--measure-only]" >&2; exit 2 ;;
  esac
done

say() { echo "cross-armhf: $*"; }
as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi

# What the cross build and the emulated suite need. The first list is of the
# build machine's architecture; the second is installed as :armhf.
native=$(dpkg --print-architecture)
native_packages=(
  crossbuild-essential-armhf gcc "libc6-dev:$native" "linux-libc-dev:$native" cmake make pkg-config file
  qtbase5-dev-tools qemu-user-static
  fonts-nanum fonts-dejavu-core libxml2-utils gpsbabel tzdata
)
armhf_packages=(
  qtbase5-dev libqt5serialport5-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-x
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libfontconfig-dev libgtest-dev
  libopencv-core-dev libopencv-imgproc-dev
)

# Installs the packages on the machine (or chroot) the script runs on.
install_packages() {
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    say "adding the armhf architecture to dpkg"
    "${as_root[@]}" dpkg --add-architecture armhf
  fi
  local wanted=("${native_packages[@]}")
  for p in "${armhf_packages[@]}"; do wanted+=("$p:armhf"); done
  local missing=()
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    say "all packages present"
    return
  fi
  "${as_root[@]}" apt-get update -qq
  # Simulate first: nothing installed may be removed or downgraded.
  local plan
  plan=$(apt-get -s install --no-install-recommends "${missing[@]}")
  local harm
  harm=$(printf '%s\n' "$plan" | awk '
    /^Remv / { print "removes " $2; next }
    /^Inst / && $3 ~ /^\[/ {
      old = substr($3, 2, length($3) - 2); new = substr($4, 2)
      cmd = "dpkg --compare-versions \"" new "\" lt \"" old "\""
      if (system(cmd) == 0) print "downgrades " $2 " " old " -> " new
    }')
  if [ -n "$harm" ]; then
    printf '%s\n' "$harm" >&2
    say "installing would change packages of this machine; use --chroot DIR" >&2
    exit 1
  fi
  say "installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  local build_dir=$repo/$build_dir_name
  cmake -S "$repo" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/armhf-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDASHCAM_BUILD_BENCH=OFF
  cmake --build "$build_dir" -j"$(nproc)"
  # A program of the build machine that the emulated suite runs under.
  cc -O2 -Wall -Wextra -o "$build_dir/no-pidfd-wait" "$repo/scripts/no-pidfd-wait.c"
  file -L "$build_dir/app/dashcam"
  file -L "$build_dir/app/dashcam" | grep -q "ARM, EABI5" || { say "dashcam is not an ARM EABI5 program"; exit 1; }
}

# Runs ctest (already inside the suite's namespaces) and prints the table.
run_suite() {
  local build_dir=$repo/$build_dir_name
  local log=$build_dir/emulated-tests.log
  export QT_QPA_PLATFORM=offscreen
  # The media tests capture and encode in real time, which the emulator
  # manages for one program at a time: they run one after the other, after
  # the other programs have run side by side.
  local media='quenor|videolayer|e2e'
  local jobs=$(( $(nproc) / 3 )); jobs=$(( jobs < 1 ? 1 : jobs > 5 ? 5 : jobs ))
  local passes=(other media)
  [ -z "$test_regex" ] || passes=(chosen)
  : > "$log"
  local rc=0 pass
  for pass in "${passes[@]}"; do
    local args=(--test-dir "$build_dir" --output-on-failure)
    case $pass in
      other) args+=(-E "$media" -j"$jobs") ;;
      media) args+=(-R "$media" -j1) ;;
      chosen) args+=(-R "$test_regex" -j1) ;;
    esac
    set +e
    "$build_dir/no-pidfd-wait" ctest "${args[@]}" 2>&1 | tee -a "$log"
    local prc=${PIPESTATUS[0]}
    set -e
    # ctest exits 8 for failed tests; a pass that selects no test is fine.
    [ $prc -eq 0 ] || rc=$prc
  done
  echo
  printf '%-32s %-8s %s\n' "test program (armhf, emulated)" result seconds
  printf '%-32s %-8s %s\n' "------------------------------" ------ -------
  sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.+[^A-Za-z]*(Passed|\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception: [A-Za-z]+|Not Run|\*\*\*Not Run[^0-9]*)[^0-9]*([0-9.]+) sec.*/\1 \2 \3/p' "$log" |
    sort | while read -r name result secs; do
      case "$result" in Passed) r=passed ;; *) r=FAILED ;; esac
      printf '%-32s %-8s %s\n' "$name" "$r" "$secs"
    done
  local passed failed
  passed=$(grep -cE 'Test +#[0-9]+: .* Passed' "$log" || true)
  failed=$(grep -cE 'Test +#[0-9]+: ' "$log" || true); failed=$(( failed - passed ))
  echo "armhf: $passed passed, $failed failed"
  return "$rc"
}

# Prints the sizes of the board's programs and the memory of dashcam once it
# has started on a simulated board (already inside the suite's namespaces).
measure() {
  local build_dir=$repo/$build_dir_name
  local tmp
  tmp=$(mktemp -d)
  echo
  printf '%-14s %12s %12s\n' program "as built" stripped
  for prog in app/dashcam sim/dashcam-sim libquenor/quenor-read libquenor/quenor-adas; do
    $triplet-strip -o "$tmp/stripped" "$build_dir/$prog"
    printf '%-14s %12s %12s\n' "$(basename "$prog")" "$(stat -c %s "$build_dir/$prog")" "$(stat -c %s "$tmp/stripped")"
  done
  echo "dashcam sections (stripped):"
  $triplet-strip -o "$tmp/stripped" "$build_dir/app/dashcam"
  $triplet-size "$tmp/stripped"
  rm -rf "$tmp"

  # The application's own camera sizes (front 1080p, rear 720p, encoded in
  # software here), then small frames that the emulator keeps up with.
  measure_app "cameras 1080p and 720p" ""
  measure_app "cameras 320x180" "front-capture-resolution = 320x180
rear-capture-resolution = 320x180"
}

# Starts dashcam on a simulated board with the synthetic cameras and the
# library configuration CONF, and prints its memory once it records.
measure_app() {
  local label=$1 conf=$2
  local build_dir=$repo/$build_dir_name
  local tmp
  tmp=$(mktemp -d)
  local root=$tmp/board
  mkdir -p "$root/system/app/Ma"
  [ -z "$conf" ] || printf '%s\n' "$conf" > "$root/system/app/Ma/quenor.conf"
  mkfifo "$tmp/in"
  QT_QPA_PLATFORM=offscreen "$build_dir/no-pidfd-wait" "$build_dir/sim/dashcam-sim" --root "$root" --app "$build_dir/app/dashcam" \
    < "$tmp/in" > "$tmp/sim.log" 2>&1 &
  local sim=$!
  exec 9> "$tmp/in"
  local waited=0 app=""
  while [ $waited -lt 180 ]; do
    app=$(ps -o pid= --ppid "$sim" 2>/dev/null | head -1 | tr -d ' ' || true)
    if [ -n "$app" ] && find "$root/mnt/extsd" -name '*.avi' -size +0 2>/dev/null | grep -q .; then break; fi
    sleep 1; waited=$((waited + 1))
  done
  local marker="first recording file written"
  [ $waited -lt 180 ] || marker="no recording after 180 s; measured then"
  if [ -n "$app" ] && [ -r "/proc/$app/status" ]; then
    echo "dashcam after start-up, $label ($marker after ${waited} s):"
    # Under qemu the process also holds the emulator and its translation cache
    # (the writable and executable mappings), shown apart.
    local at slept=0 rss hwm tcache
    for at in 5 15 30; do
      sleep $((at - slept)); slept=$at
      if [ ! -r "/proc/$app/status" ]; then
        echo "  +${at} s: dashcam has ended; the simulation's last lines:"
        tail -5 "$tmp/sim.log" | sed 's/^/    /'
        break
      fi
      rss=$(awk '/^VmRSS/ {print $2}' "/proc/$app/status")
      hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$app/status")
      tcache=$(awk '/^[0-9a-f]+-[0-9a-f]+ rwxp/ {x=1; next} /^[0-9a-f]+-[0-9a-f]+ / {x=0} x && /^Rss:/ {s+=$2} END {print s+0}' "/proc/$app/smaps")
      echo "  +${at} s: VmRSS ${rss} kB (peak ${hwm} kB), of which the emulator's translation cache ${tcache} kB; without it $((rss - tcache)) kB"
    done
  else
    echo "dashcam did not start; the simulation said:"; cat "$tmp/sim.log"
  fi
  echo quit >&9
  exec 9>&-
  wait "$sim" 2>/dev/null || true
  rm -rf "$tmp"
}

# Registers qemu for ARM programs in this (private) user namespace's own
# binfmt_misc, mounted on the namespace's /proc below ROOT, and runs the rest
# of the command line. The instance lives as long as that mount.
with_arm_handler() {
  local root=$1; shift
  local mnt=$root/proc/sys/fs/binfmt_misc
  if ! mount -t binfmt_misc binfmt_misc "$mnt"; then
    echo "cross-armhf: no binfmt_misc of a user namespace's own (Linux 6.7 or later needed)" >&2
    exit 1
  fi
  # The ELF header of a 32-bit little-endian ARM program; F opens qemu now, so
  # it is found inside a chroot too.
  printf '%s' ':qemu-arm:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$root/usr/bin/qemu-arm-static"':F' \
    > "$mnt/register"
  "$@"
}

# Runs the command in a new user, mount and PID namespace in which user and
# group ids 0 to 65535 are themselves (tests give files and segments to
# other users); root there is root of the namespace only.
in_userns() {
  local sync
  sync=$(mktemp -u)
  mkfifo "$sync"
  unshare --user --mount --pid --fork --kill-child \
    bash -c 'read -r _ < "$0"; rm -f "$0"; exec "$@"' "$sync" "$@" &
  local pid=$!
  while [ "$(readlink "/proc/$pid/ns/user")" = "$(readlink /proc/self/ns/user)" ]; do sleep 0.05; done
  echo "0 0 65536" > "/proc/$pid/uid_map"
  echo "0 0 65536" > "/proc/$pid/gid_map"
  echo go > "$sync"
  wait "$pid"
}

# Starts the suite in namespaces of its own: the ARM handler exists only
# there, and every process the tests leave behind ends with the namespace.
test_in_namespace() {
  local root=${1:-}
  local self=$repo/scripts/cross-armhf.sh
  local inner=(bash "$self" --measure-only)
  if [ $do_test -eq 1 ]; then
    inner=(bash "$self" --test-only)
    [ $do_measure -eq 0 ] || inner+=(--measure)
    [ -z "$test_regex" ] || inner+=(-R "$test_regex")
  fi
  if [ -z "$root" ]; then
    in_userns bash -c "$(declare -f with_arm_handler); mount -t proc proc /proc &&
      with_arm_handler '' env DASHCAM_CROSS_INNER=1 ${inner[*]@Q}"
  else
    in_userns bash -c "$(declare -f with_arm_handler chroot_mounts); chroot_mounts '$root' '$repo' userns &&
      with_arm_handler '$root' chroot '$root' env DASHCAM_CROSS_INNER=1 ${inner[*]@Q}"
  fi
}

# Mounts what a program inside the chroot needs: /proc, a pseudo-terminal
# instance, shared memory and /tmp of its own, and the repository at the same
# path. The repository comes last, so that a checkout under /tmp or /dev/shm
# is bound inside the fresh tmpfs instead of being hidden by it.
chroot_mounts() {
  local root=$1 src=$2 kind=$3
  mount --make-rprivate /
  mkdir -p "$root/dev/pts" "$root/dev/shm" "$root/tmp"
  mount -t proc proc "$root/proc"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$root/dev/pts"
  rm -f "$root/dev/ptmx"; ln -s pts/ptmx "$root/dev/ptmx"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  mkdir -p "$root$src"
  mount --bind "$src" "$root$src"
  if [ "$kind" != userns ]; then cp /etc/resolv.conf "$root/etc/resolv.conf"; fi
}

make_chroot() {
  local root=$1
  if [ ! -f "$root/etc/debian_version" ]; then
    command -v debootstrap >/dev/null || "${as_root[@]}" apt-get install -y -qq debootstrap
    say "creating a Debian 12 chroot in $root"
    "${as_root[@]}" debootstrap --variant=minbase --arch=amd64 bookworm "$root" http://deb.debian.org/debian
  fi
  # The same suites as a stock Debian 12 machine, so versions match its own.
  cat > "$root/etc/apt/sources.list" <<'SOURCES'
deb http://deb.debian.org/debian bookworm main
deb http://deb.debian.org/debian bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
}

if [ -n "$chroot_dir" ]; then
  # Install and build as root inside the chroot (dpkg needs every user id),
  # in a mount namespace of their own so that no mount shows on this machine.
  make_chroot "$chroot_dir"
  phases=()
  [ $do_install -eq 1 ] && phases+=(--install-only)
  [ $do_build -eq 1 ] && phases+=(--build-only)
  for phase in "${phases[@]}"; do
    "${as_root[@]}" unshare --mount --fork bash -c \
      "$(declare -f chroot_mounts); chroot_mounts '$chroot_dir' '$repo' root &&
       chroot '$chroot_dir' env PATH=/usr/sbin:/usr/bin:/sbin:/bin bash '$repo/scripts/cross-armhf.sh' $phase"
  done
  if [ $do_test -eq 1 ] || [ $do_measure -eq 1 ]; then test_in_namespace "$chroot_dir"; fi
  exit 0
fi

[ $do_install -eq 1 ] && install_packages
[ $do_build -eq 1 ] && build
if [ $do_test -eq 1 ] || [ $do_measure -eq 1 ]; then
  if [ -n "${DASHCAM_CROSS_INNER:-}" ]; then
    rc=0
    if [ $do_test -eq 1 ]; then run_suite || rc=$?; fi
    if [ $do_measure -eq 1 ]; then measure; fi
    exit $rc
  else
    test_in_namespace ""
  fi
fi
