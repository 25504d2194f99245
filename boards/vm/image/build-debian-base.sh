#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Builds the Debian board's system, Debian 12 armel with systemd, into a
# cache outside the build tree and prints the cached folder, whose base.tar
# holds it. As debootstrap's two stages do: mmdebstrap unpacks the packages
# here, from this machine's apt sources (its Debian 12 suites), and the
# emulated board configures them on its first boot (guest/debian/first-boot),
# so that no armel program runs on this machine and binfmt is never needed.
# The cache is keyed by the mmdebstrap command, this script, the first boot's
# and the release date of the archive (bookworm's InRelease Date); a warm
# cache is used as it is, and one made when the archive could not be reached.
#
# usage: build-debian-base.sh KERNEL_FOLDER FIRST_BOOT
#   KERNEL_FOLDER  the board's zImage and versatile-pb.dtb
set -euo pipefail

kernel=$(realpath "$1") first_boot=$(realpath "$2")
suite=bookworm
for needed in mmdebstrap fakeroot mke2fs qemu-system-arm apt-get; do
    command -v "$needed" >/dev/null || { echo "the Debian board needs $needed" >&2; exit 77; }
done
mmdebstrap=(mmdebstrap --arch=armel --variant=extract --skip=check/qemu --skip=cleanup/apt/cache
    --hook-dir=/usr/share/mmdebstrap/hooks/merged-usr
    --include='?essential' --include='?priority(required)'
    --include=apt,usr-is-merged,systemd-sysv,udev,kmod,man-db)

# This machine's apt sources of the suite and its updates, in one-line form.
sources=$(apt-get indextargets --no-release-info \
        --format '$(TARGET_OF) $(REPO_URI) $(RELEASE) $(COMPONENT)' |
    awk -v suite="$suite" '$1 == "deb" && ($3 == suite || index($3, suite "-") == 1)' | sort -u)
[[ -n $sources ]] || { echo "no $suite in this machine's apt sources" >&2; exit 77; }

root=${XDG_CACHE_HOME:-$HOME/.cache}/board-tools
recipe=$( { printf '%s\n' "${mmdebstrap[@]}"; cat "$0" "$first_boot"; } | sha256sum | cut -c1-12)
release_uri=$(awk -v suite="$suite" '$3 == suite {print $2 "dists/" suite "/InRelease"; exit}' \
    <<<"$sources")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
released=""
if /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file "$release_uri" \
    "$scratch/InRelease" >/dev/null 2>&1; then
    released=$(sed -n 's/^Date: //p' "$scratch/InRelease" | head -n 1)
fi
if [[ -z $released ]]; then
    cache=$(ls -td "$root/debian-$recipe-"*/ 2>/dev/null | while read -r entry; do
        [[ -f $entry/done ]] && { echo "${entry%/}"; break; }; done)
    [[ -n $cache ]] || { echo "cannot reach $release_uri, and no Debian board is cached" >&2; exit 1; }
    echo "cannot reach $release_uri: using the Debian board cached in $cache" >&2
    echo "$cache"
    exit 0
fi
cache=$root/debian-$recipe-$(sha256sum <<<"$released" | cut -c1-8)
if [[ -f $cache/done ]]; then
    echo "$cache"
    exit 0
fi

mkdir -p "$root"
exec 9>"$cache.lock"
flock 9
if [[ -f $cache/done ]]; then
    echo "$cache"
    exit 0
fi
rm -rf "$cache"
mkdir -p "$cache"
echo "building the Debian board in $cache ($suite of $released)" >&2

# First stage: the packages unpacked, and kept for the second.
"${mmdebstrap[@]}" "$suite" "$scratch/unpacked.tar" - <<<"$sources" 2>"$scratch/mmdebstrap.log" ||
    { cat "$scratch/mmdebstrap.log" >&2; exit 1; }
# A disk for its first boot, made without root.
mkdir "$scratch/root"
fakeroot sh -c 'tar -xf "$1" -C "$2" && cp "$3" "$2/board-first-boot" &&
    mke2fs -q -t ext4 -L board -d "$2" "$4" 1G' sh "$scratch/unpacked.tar" "$scratch/root" \
    "$first_boot" "$scratch/first-boot.img" >&2
rm -rf "$scratch/root" "$scratch/unpacked.tar"

# Second stage: the first boot, which writes the system to the second disk.
truncate -s 2G "$scratch/system.tar"
started=$SECONDS
timeout 3600 qemu-system-arm -M versatilepb -cpu arm926 -m 256M -kernel "$kernel/zImage" \
    -dtb "$kernel/versatile-pb.dtb" -display none -no-reboot -nodefaults -monitor none \
    -audiodev none,id=a0 -global pl041.audiodev=a0 -serial "file:$cache/first-boot.log" \
    -append "console=ttyAMA0 root=/dev/vda rw rootwait panic=1 init=/board-first-boot" \
    -drive "if=none,file=$scratch/first-boot.img,format=raw,id=disk" -device virtio-blk-pci,drive=disk \
    -drive "if=none,file=$scratch/system.tar,format=raw,id=out" -device virtio-blk-pci,drive=out \
    -device virtio-rng-pci >"$scratch/qemu.log" 2>&1 || true
said=$(tr -d '\r' <"$cache/first-boot.log")
written=$(sed -n 's/^first boot: Total bytes written: \([0-9]*\).*/\1/p' <<<"$said")
if ! grep -qx 'first boot: done' <<<"$said" || [[ -z $written ]]; then
    tail -n 40 "$cache/first-boot.log" "$scratch/qemu.log" >&2
    echo "the Debian board's first boot failed (its console: $cache/first-boot.log)" >&2
    exit 1
fi
head -c "$written" "$scratch/system.tar" >"$cache/base.tar"
echo "the Debian board's first boot took $((SECONDS - started)) s" >&2
touch "$cache/done"
echo "$cache"
