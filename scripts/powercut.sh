#!/usr/bin/env bash
# The power-cut rig: the recorder on a FAT32 card in a virtual machine with
# Debian's kernel, cut at random moments (kill -9 of the emulator), the card
# checked from outside after each cut, after the start-up repair and again.
#
#   scripts/powercut.sh [N]     builds the rig (installing what it needs) and
#                               runs N cuts (default 100), appended to the
#                               cuts of earlier runs; N = 0 prints the totals
#   POWERCUT_DIR                the rig's folder (default build/powercut):
#                               kernel, guest image, card, cuts.tsv
#   POWERCUT_CLUSTER            the card's cluster size in bytes (4096 or 32768)
#   POWERCUT_LANES              machines cut side by side (default 2)
#   POWERCUT_MOMENTS            only these moments, comma-separated (random,
#                               file-cut, clip, setup, repair)
#
# The guest is an initramfs with busybox, the kernel's modules it needs and
# the recording program (tests/powercut/powercut_guest.cpp); the host's /usr
# comes read-only over 9p for the libraries. The card is a raw image the
# guest writes through (cache=none, O_DIRECT on the host), so what the
# guest did not sync is lost when the emulator is killed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cuts=${1:-100}
dir=${POWERCUT_DIR:-$repo/build/powercut}
cluster=${POWERCUT_CLUSTER:-4096}
build=${DASHCAM_BUILD_DIR:-$repo/build}
say() { echo "powercut: $*"; }
mkdir -p "$dir"

install_packages() {
  local wanted=(qemu-system-x86 busybox-static dosfstools mtools ffmpeg gstreamer1.0-tools cpio python3 kmod)
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return
  say "installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Debian's kernel package, extracted (not installed): vmlinuz and its modules.
fetch_kernel() {
  [ -f "$dir/kernel/vmlinuz" ] && return
  local pkg
  pkg=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-/ {print $2; exit}')
  say "fetching $pkg"
  rm -rf "$dir/kernel" && mkdir -p "$dir/kernel"
  (cd "$dir/kernel" && apt-get download "$pkg" 2>/dev/null && dpkg-deb -x ./*.deb root && rm -f ./*.deb)
  local ver
  ver=$(ls "$dir/kernel/root/lib/modules")
  depmod -b "$dir/kernel/root" "$ver"
  cp "$dir/kernel/root/boot/vmlinuz-$ver" "$dir/kernel/vmlinuz"
}

# The modules the guest loads, each after what it depends on.
module_order() {
  local ver
  ver=$(ls "$dir/kernel/root/lib/modules")
  python3 - "$dir/kernel/root/lib/modules/$ver" virtio_pci virtio_blk vfat nls_cp437 nls_iso8859_1 nls_utf8 nls_ascii \
    9pnet_virtio 9p <<'PY'
import os, sys
base, wanted = sys.argv[1], sys.argv[2:]
deps = {}
for line in open(os.path.join(base, "modules.dep")):
    mod, _, rest = line.strip().partition(":")
    deps[mod] = rest.split()
byname = {os.path.basename(m).split(".ko")[0].replace("-", "_"): m for m in deps}
done, order = set(), []
def add(m):
    if m in done: return
    done.add(m)
    for d in deps[m]: add(d)
    order.append(m)
for w in wanted:
    if w in byname: add(byname[w])
print("\n".join(order))
PY
}

make_initrd() {
  local guest=$build/tests/powercut/powercut_guest
  local out=$dir/initrd.cpio.gz
  if [ -f "$out" ] && [ "$out" -nt "$guest" ] && [ "$out" -nt "$repo/scripts/powercut/init" ]; then return; fi
  say "making the guest's initramfs"
  local tree=$dir/initrd
  rm -rf "$tree" && mkdir -p "$tree"/{bb,pc,proc,sys,dev,tmp,usr,etc,modules,board}
  cp /bin/busybox "$tree/bb/busybox"
  ln -s usr/lib "$tree/lib"; ln -s usr/lib64 "$tree/lib64"; ln -s usr/bin "$tree/bin"; ln -s usr/sbin "$tree/sbin"
  cp /etc/ld.so.cache "$tree/etc/"
  cp -a /etc/alternatives "$tree/etc/"
  cp -r /etc/fonts "$tree/etc/" 2>/dev/null || true
  echo "root:x:0:0:root:/tmp:/bb/busybox" > "$tree/etc/passwd"
  local ver m
  ver=$(ls "$dir/kernel/root/lib/modules")
  : > "$tree/modules/order"
  for m in $(module_order); do
    cp "$dir/kernel/root/lib/modules/$ver/$m" "$tree/modules/"
    basename "$m" >> "$tree/modules/order"
  done
  strip -o "$tree/pc/powercut_guest" "$guest"
  # The plugin registry made here holds the same paths the guest sees.
  GST_REGISTRY=$tree/pc/gst-registry.bin gst-inspect-1.0 > /dev/null 2>&1 || true
  install -m 755 "$repo/scripts/powercut/init" "$tree/init"
  (cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1 > "$out")
}

# An empty FAT32 card with the setup file and its backup at version 0.
make_card() {
  local img=$dir/card-template.img
  [ -f "$img" ] && [ "$(cat "$dir/card-template.cluster" 2>/dev/null)" = "$cluster" ] && return
  say "making a FAT32 card image, $cluster-byte clusters"
  rm -f "$img"
  # FAT32 needs 65525 clusters at least.
  local mb=$(( cluster * 70000 / 1048576 + 16 ))
  [ $mb -ge 300 ] || mb=300
  truncate -s "${mb}M" "$img"
  mkfs.vfat -F 32 -S 512 -s $(( cluster / 512 )) -n DASHCAM "$img" > /dev/null
  local tmp; tmp=$(mktemp -d)
  for f in setup.cfg setup_bak.cfg; do
    for i in $(seq 0 39); do echo "Setting$i: 0"; done > "$tmp/$f"
    MTOOLS_SKIP_CHECK=1 mcopy -i "$img" "$tmp/$f" "::/$f"
  done
  rm -rf "$tmp"
  echo "$cluster" > "$dir/card-template.cluster"
}

install_packages
if [ -z "${DASHCAM_NO_BUILD:-}" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$build" -j4 --target powercut_guest > /dev/null
fi
fetch_kernel
make_initrd
make_card
[ -n "${POWERCUT_SETUP_ONLY:-}" ] && exit 0
exec python3 "$repo/scripts/powercut/cuts.py" --dir "$dir" --cuts "$cuts" --lanes "${POWERCUT_LANES:-2}" --build "$build"
