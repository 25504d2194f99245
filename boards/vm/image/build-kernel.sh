#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Builds the emulated board's kernel from Debian's linux-source-6.1 into a
# cache outside the build tree, keyed by everything the kernel depends on, and
# prints the cached folder. A warm cache is used as it is.
#
# usage: build-kernel.sh FRAGMENT [JOBS]
set -euo pipefail

fragment=$(realpath "$1")
jobs=${2:-2}
tarball=/usr/src/linux-source-6.1.tar.xz
cross=arm-linux-gnueabi-

[[ -r $tarball ]] || { echo "no kernel source: install linux-source-6.1" >&2; exit 77; }
version=$(dpkg-query -W -f='${Version}' linux-source-6.1)
compiler=$("${cross}gcc" --version | head -n 1)
key=$( { echo "$version"; echo "$compiler"; cat "$fragment" "$0"; } | sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/board-tools/kernel-$key

if [[ -f $cache/done ]]; then
    echo "$cache"
    exit 0
fi

# Another build may be filling the same cache: one at a time.
mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
if [[ -f $cache/done ]]; then
    echo "$cache"
    exit 0
fi

rm -rf "$cache"
mkdir -p "$cache"
echo "building the board's kernel in $cache (linux-source $version)" >&2
tar -xJf "$tarball" -C "$cache"
tree=$cache/linux-source-6.1
make=(make -C "$tree" -s ARCH=arm CROSS_COMPILE="$cross" -j"$jobs")
"${make[@]}" versatile_defconfig >&2
"$tree/scripts/kconfig/merge_config.sh" -m -O "$tree" "$tree/.config" "$fragment" >&2
"${make[@]}" olddefconfig >&2
# Each line of the fragment must have held: a symbol that Kconfig dropped
# would silently give another kernel.
while IFS= read -r line; do
    case $line in
    CONFIG_*=*) grep -qxF "$line" "$tree/.config" ||
        { echo "kernel config lost: $line" >&2; exit 1; } ;;
    "# CONFIG_"*" is not set") symbol=${line#\# }; symbol=${symbol%% *}
        ! grep -q "^$symbol=" "$tree/.config" ||
        { echo "kernel config kept: $symbol" >&2; exit 1; } ;;
    esac
done <"$fragment"
"${make[@]}" zImage modules dtbs >&2
cp "$tree/arch/arm/boot/zImage" "$tree/arch/arm/boot/dts/versatile-pb.dtb" "$cache/"
# What the Debian board's depmod needs to know of the modules built in.
cp "$tree/modules.builtin" "$tree/modules.builtin.modinfo" "$cache/"
cp "$tree/usr/gen_init_cpio" "$cache/" 2>/dev/null || "${make[@]}" usr/gen_init_cpio >&2
cp "$tree/usr/gen_init_cpio" "$cache/"
touch "$cache/done"
echo "$cache"
