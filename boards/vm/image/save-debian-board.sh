#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Saves the Debian board beside its disk (debian-saved.state and
# debian-saved.img), with board-vm-save, made again only when what it was
# made from changed: the kernel and its device tree, the disk (whose inputs
# name the agent, the modules and the packages), the machine qemu is given,
# and qemu itself, whose saved machines only its own version resumes.
#
# usage: save-debian-board.sh IMAGE SAVE_TOOL SOURCE...
#   IMAGE     the folder of the kernel and the Debian board's disk
#   SAVE_TOOL board-vm-save
#   SOURCE    the sources that give qemu its command line and save the board
set -euo pipefail
image=$(realpath "$1") save=$(realpath "$2")
shift 2
output=$image/debian-saved.state
inputs=$({
    sha256sum "$0" "$image/zImage" "$image/versatile-pb.dtb" "$image/debian.img.inputs" "$@"
    qemu-system-arm --version | head -n 1
} | sed 's| .*/| |')
if [[ -f $output && -f $image/debian-saved.img && -f $output.inputs &&
    $(cat "$output.inputs") == "$inputs" ]]; then
    exit 0
fi
rm -f "$output.inputs"
console=$(mktemp "$image/debian-saved.console.XXXXXX")
trap 'rm -f "$console"' EXIT
if ! "$save" "$image" "$console"; then
    tail -n 40 "$console" >&2
    echo "cannot save the Debian board" >&2
    exit 1
fi
echo "$inputs" >"$output.inputs"
