#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Builds the emulated board's kernel from Debian's linux-source-6.1 into a
# cache outside the build tree, keyed by everything the kernel depends on, and
# prints the cached folder. A warm cache is used as it is.
#
# An entry keeps the kernel, its device tree, gen_init_cpio and, of the
# kernel's tree, only what building and signing the board's modules reads:
# about 60 MB where the whole tree is 1.6 GB. The kernel loads only modules
# signed by the key its build made, which the entry keeps, readable by this
# user alone; its own modules are kept signed. Each use stamps it (its file
# "used"); entries unused for BOARD_KERNEL_CACHE_DAYS days (30) are removed.
# Work trees of one machine share the cache: stamps and removals are made
# under the cache's lock, and an entry that is being built is never removed.
#
# usage: build-kernel.sh FRAGMENT[:FRAGMENT...] [JOBS]
#   each fragment adds to the ones before it, and may undo none of their lines
set -euo pipefail

IFS=: read -r -a fragments <<<"$1"
for i in "${!fragments[@]}"; do
    fragments[i]=$(realpath "${fragments[i]}")
done
jobs=${2:-2}
tarball=/usr/src/linux-source-6.1.tar.xz
cross=arm-linux-gnueabi-

[[ -r $tarball ]] || { echo "no kernel source: install linux-source-6.1" >&2; exit 77; }
version=$(dpkg-query -W -f='${Version}' linux-source-6.1)
compiler=$("${cross}gcc" --version | head -n 1)
key=$( { echo "$version"; echo "$compiler"; cat "${fragments[@]}" "$0"; } | sha256sum | cut -c1-16)
# shellcheck source=SCRIPTDIR/cache_lib.sh
source "$(dirname "$0")/cache_lib.sh"
cache=$cache_root/kernel-$key

# Under the cache's lock: stamps this entry if it is built, and removes the
# kernels unused for the cache's days.
use_cache() {
    local found=1
    flock 8
    if [[ -f $cache/done ]]; then
        touch "$cache/used"
        found=0
    fi
    cache_remove_unused kernel "$cache" "the board's kernel"
    flock -u 8
    return $found
}

if use_cache; then
    echo "$cache"
    exit 0
fi

# Another build may be filling the same entry: one at a time.
exec 9>"$cache.lock"
flock 9
if use_cache; then
    echo "$cache"
    exit 0
fi

rm -rf "$cache"
mkdir -p "$cache"
touch "$cache/used"
echo "building the board's kernel in $cache (linux-source $version)" >&2
tar -xJf "$tarball" -C "$cache"
tree=$cache/linux-source-6.1
make=(make -C "$tree" -s ARCH=arm CROSS_COMPILE="$cross" -j"$jobs")
"${make[@]}" versatile_defconfig >&2
"$tree/scripts/kconfig/merge_config.sh" -m -O "$tree" "$tree/.config" "${fragments[@]}" >&2
"${make[@]}" olddefconfig >&2
# Each line of the fragments must have held: a symbol that Kconfig dropped
# would silently give another kernel.
while IFS= read -r line; do
    case $line in
    CONFIG_*=*) grep -qxF "$line" "$tree/.config" ||
        { echo "kernel config lost: $line" >&2; exit 1; } ;;
    "# CONFIG_"*" is not set") symbol=${line#\# }; symbol=${symbol%% *}
        ! grep -q "^$symbol=" "$tree/.config" ||
        { echo "kernel config kept: $symbol" >&2; exit 1; } ;;
    esac
done < <(cat "${fragments[@]}")
"${make[@]}" zImage modules dtbs >&2
cp "$tree/arch/arm/boot/zImage" "$tree/arch/arm/boot/dts/versatile-pb.dtb" "$cache/"
# What the Debian board's depmod needs to know of the modules built in.
cp "$tree/modules.builtin" "$tree/modules.builtin.modinfo" "$cache/"
cp "$tree/usr/gen_init_cpio" "$cache/" 2>/dev/null || "${make[@]}" usr/gen_init_cpio >&2
cp "$tree/usr/gen_init_cpio" "$cache/"
# The kernel's own modules, for a board that loads one.
mkdir -p "$cache/modules"
find "$tree" -name '*.ko' -exec cp -t "$cache/modules" {} +
chmod 600 "$tree/certs/signing_key.pem"
modules=("$cache"/modules/*.ko)
[[ -f ${modules[0]} ]] && bash "$(dirname "$0")/sign-modules.sh" "$tree" "${modules[@]}"

# What an out-of-tree module build reads: the configuration, the headers
# (generated ones too), kbuild's scripts and programs, and the symbols; and
# the key that signs its modules.
kept=$cache/kept
mkdir -p "$kept/arch/arm" "$kept/certs"
(cd "$tree" && cp -a Makefile .config Module.symvers include scripts "$kept/" &&
    cp -a certs/signing_key.pem certs/signing_key.x509 "$kept/certs/" &&
    cp -a arch/arm/include arch/arm/Makefile "$kept/arch/arm/")
rm -rf "$tree"
mv "$kept" "$tree"
touch "$cache/done"
use_cache || true
echo "$cache"
