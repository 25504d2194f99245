#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Makes the emulated board's parts in OUTPUT: the kernel and its device tree
# (from the cache, with the lists of its built-in modules), the egiga0 driver
# and the module that keeps the board's private ports, built out of tree
# against that kernel from the sources as they are in the repository and
# signed with its key, and the board's agent; the kernel's own modules in
# OUTPUT/kernel-modules.
#
# usage: build-parts.sh OUTPUT SOURCE_DIR JOBS [WERROR [FRAGMENTS]]
#   FRAGMENTS  the kernel's, as build-kernel.sh takes them (default: the board's)
set -euo pipefail

output=$1 source=$2 jobs=$3 werror=${4:-OFF}
# An empty argument lost on the way would shift the fragments into WERROR.
[[ $werror == ON || $werror == OFF ]] || { echo "build-parts.sh: WERROR is ON or OFF, not '$werror'" >&2; exit 2; }
guest=$source/boards/vm/guest
cache=$(bash "$source/boards/vm/image/build-kernel.sh" "${5:-$guest/kernel.config}" "$jobs")
tree=$cache/linux-source-6.1
# kbuild names the kernel's tree relatively in what it keeps of a build, so
# objects built against another kernel look up to date: a build against a
# kernel other than the last starts afresh.
if [[ -d $output/module && "$(cat "$output/module/.kernel" 2>/dev/null)" != "$cache" ]]; then
    rm -rf "$output/module"
fi
mkdir -p "$output/module" "$output/kernel-modules"
echo "$cache" >"$output/module/.kernel"
for part in zImage versatile-pb.dtb gen_init_cpio modules.builtin modules.builtin.modinfo; do
    cmp -s "$cache/$part" "$output/$part" || cp "$cache/$part" "$output/$part"
done
for part in "$cache"/modules/*.ko; do
    [[ -f $part ]] || continue
    cmp -s "$part" "$output/kernel-modules/${part##*/}" || cp "$part" "$output/kernel-modules/"
done

# The module is built from copies in the build tree, so the source tree
# stays clean; the model is the one board-sim compiles, and the channel's
# words those of board-vm and the agent.
for part in "$guest/egiga0_driver.c" "$guest/board_ports.c" "$guest/board_port_addresses.h" "$guest/Kbuild" \
    "$source"/boards/model/board_*.[ch] "$source/boards/vm/channel/board_channel_words.h"; do
    cmp -s "$part" "$output/module/${part##*/}" || cp "$part" "$output/module/"
done
extra=()
[[ $werror == ON ]] && extra=(KCFLAGS=-Werror)
make -s -C "$tree" ARCH=arm CROSS_COMPILE=arm-linux-gnueabi- M="$output/module" \
    -j"$jobs" "${extra[@]}" modules
for module in egiga0_board board_ports; do
    cp "$output/module/$module.ko" "$output/$module.ko.new"
    bash "$source/boards/vm/image/sign-modules.sh" "$tree" "$output/$module.ko.new"
    mv "$output/$module.ko.new" "$output/$module.ko"
done

flags=(-static -O2 -Wall -Wextra -Wpedantic)
[[ $werror == ON ]] && flags+=(-Werror)
channel=$source/boards/vm/channel
arm-linux-gnueabi-gcc "${flags[@]}" -I"$channel" -o "$output/board-agent" "$guest"/board_agent*.c \
    "$channel/board_channel.c"
