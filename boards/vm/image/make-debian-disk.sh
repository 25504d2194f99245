#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Makes the Debian board's disk, without root: the cached system
# (build-debian-base.sh) with the egiga0 driver and the module that keeps the
# board's private ports as modules the system loads at boot, the board's
# agent as a service on its channel, a setting of systemd's by which no
# process of the board (a run, or a service it starts) may trace another,
# and board-tools installed by dpkg from the package of this build, whose
# packages (made here by cpack, as the package tests make them) are also put
# in /root/packages. An ext4 filesystem of 1 GiB, sparse. Made again only
# when one of its inputs changed, and kept in the board's cache
# (cache_lib.sh) under the hash of its inputs, for every work tree of the
# machine: the BOARD_DEBIAN_CACHE_KEEP (3) most recently used disks, and as
# many of the systems they are made from.
#
# usage: make-debian-disk.sh OUTPUT KERNEL FIRST_BOOT MODULES AGENT UNIT MANAGER BUILD...
#   KERNEL  the folder of the kernel, its device tree and the lists of its
#           built-in modules
#   MODULES the egiga0 driver, and any other module for the board after it,
#           separated by ':'
#   MANAGER a setting of systemd's, for /etc/systemd/system.conf.d
#   BUILD   a board build's folder, whose Debian package goes on the disk;
#           the first build's is installed
set -euo pipefail

output=$(realpath -m "$1")
kernel=$(realpath "$2") first_boot=$(realpath "$3")
IFS=: read -r -a modules <<<"$4"
for i in "${!modules[@]}"; do
    modules[i]=$(realpath "${modules[i]}")
done
agent=$(realpath "$5") unit=$(realpath "$6") manager=$(realpath "$7")
shift 7
for needed in cpack fakeroot mke2fs depmod modinfo dpkg deb-systemd-helper; do
    command -v "$needed" >/dev/null || { echo "the Debian board needs $needed" >&2; exit 77; }
done
base=$(bash "$(dirname "$0")/build-debian-base.sh" "$kernel" "$first_boot")/base.tar

scratch=$(mktemp -d "$output.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
packages=()
mkdir "$scratch/packages"
for build in "$@"; do
    build=$(realpath "$build")
    folder=$scratch/packages/${build##*/}
    (cd "$build" && cpack -G DEB -B "$folder" >"$folder.log" 2>&1) ||
        { cat "$folder.log" >&2; echo "cpack failed in $build" >&2; exit 1; }
    packages+=("$folder"/*.deb)
done

inputs=$(sha256sum "$0" "$base" "${modules[@]}" "$agent" "$unit" "$manager" "${packages[@]}" \
        "$kernel"/modules.builtin* |
    sed 's| .*/| |')
# shellcheck source=SCRIPTDIR/cache_lib.sh
source "$(dirname "$0")/cache_lib.sh"
entry=$cache_root/debian-disk-$(sha256sum <<<"$inputs" | cut -c1-16)
keep=${BOARD_DEBIAN_CACHE_KEEP:-3}
# The systems that disks are made from, debian-RECIPE-RELEASE (twelve and
# eight hex digits): as many kept, of whatever recipe.
hex='[0-9a-f]'
cache_use "${base%/*}" "$keep" "the Debian system" \
    "debian-$hex$hex$hex$hex$hex$hex$hex$hex$hex$hex$hex$hex"
if [[ -f $output && -f $output.inputs && $(cat "$output.inputs") == "$inputs" ]]; then
    cache_use "$entry" "$keep" "the Debian board's disk"
    exit 0
fi
rm -f "$output.inputs"
# Made once for all work trees: another build may be making this one.
exec 9>>"$entry.lock"
flock 9
if cache_fetch "$entry" "${output%/*}" "${output##*/}"; then
    echo "$inputs" >"$output.inputs"
    echo "the Debian board's disk, from the cache: $entry" >&2
    exec 9>&-
    cache_use "$entry" "$keep" "the Debian board's disk"
    exit 0
fi

release=$(modinfo -F vermagic "${modules[0]}" | cut -d' ' -f1)
root=$scratch/root
mkdir "$root"
# One fakeroot session: the owners and modes tar and dpkg give are what
# mke2fs writes.
if ! fakeroot sh -s "$base" "$root" "$kernel" "$(IFS=:; echo "${modules[*]}")" "$release" \
    "$agent" "$unit" "$manager" "$scratch/disk.img" "${packages[@]}" >"$scratch/log" 2>&1 <<'BUILD'; then
set -eu
base=$1 root=$2 kernel=$3 modules=$4 release=$5 agent=$6 unit=$7 manager=$8 image=$9
shift 9
tar -xf "$base" -C "$root"
# A test board: dpkg's triggers leave man's index as it is (man finds the
# pages without it), and dpkg leaves syncing to the runs that need it.
rm -f "$root/var/lib/man-db/auto-update"
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"

folder=$root/lib/modules/$release
mkdir -p "$folder/extra"
cp "$kernel"/modules.builtin* "$folder/"
: >"$folder/modules.order"
IFS=:
for module in $modules; do
    name=$(basename "$module" .ko)
    cp "$module" "$folder/extra/$name.ko"
    echo "extra/$name.ko" >>"$folder/modules.order"
    echo "$name" >"$root/etc/modules-load.d/$name.conf"
done
unset IFS
depmod -b "$root" "$release"

install -m 0755 "$agent" "$root/usr/sbin/board-agent"
install -m 0644 "$unit" "$root/etc/systemd/system/board-agent.service"
mkdir -p "$root/etc/systemd/system.conf.d"
install -m 0644 "$manager" "$root/etc/systemd/system.conf.d/board-agent.conf"
ln -s /etc/systemd/system/board-agent.service \
    "$root/etc/systemd/system/multi-user.target.wants/board-agent.service"

mkdir -p "$root/root/packages"
cp "$@" "$root/root/packages/"
# This machine's dpkg installs the board's package; its maintainer scripts
# run here, with DPKG_ROOT, as Debian's helpers allow.
dpkg --root="$root" --force-script-chrootless --force-architecture --log=/dev/null -i "$1"
mke2fs -q -t ext4 -L board -d "$root" "$image" 1G
BUILD
    cat "$scratch/log" >&2
    echo "cannot make the Debian board's disk" >&2
    exit 1
fi
mv "$scratch/disk.img" "$output"
cache_publish "$entry" "${output%/*}" "${output##*/}"
echo "$inputs" >"$output.inputs"
exec 9>&-
cache_use "$entry" "$keep" "the Debian board's disk"
