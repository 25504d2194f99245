#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Saves the Debian board beside its disk (debian-saved.state and
# debian-saved.img), with board-vm-save, made again only when what it was
# made from changed: the kernel and its device tree, the disk (whose inputs
# name the agent, the modules and the packages), the machine qemu is given,
# and qemu itself, whose saved machines only its own version resumes. Kept
# in the board's cache (cache_lib.sh) under the hash of those inputs, for
# every work tree of the machine: the BOARD_DEBIAN_CACHE_KEEP (3) most
# recently used saved boards.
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
# shellcheck source=SCRIPTDIR/cache_lib.sh
source "$(dirname "$0")/cache_lib.sh"
entry=$cache_root/debian-saved-$(sha256sum <<<"$inputs" | cut -c1-16)
keep=${BOARD_DEBIAN_CACHE_KEEP:-3}
saved=(debian-saved.img debian-saved.state)
if [[ -f $output && -f $image/debian-saved.img && -f $output.inputs &&
    $(cat "$output.inputs") == "$inputs" ]]; then
    cache_use "$entry" "$keep" "the saved Debian board"
    exit 0
fi
rm -f "$output.inputs"
# Saved once for all work trees: another build may be saving this one.
exec 9>>"$entry.lock"
flock 9
if cache_fetch "$entry" "$image" "${saved[@]}"; then
    echo "$inputs" >"$output.inputs"
    echo "the saved Debian board, from the cache: $entry" >&2
    exec 9>&-
    cache_use "$entry" "$keep" "the saved Debian board"
    exit 0
fi
console=$(mktemp "$image/debian-saved.console.XXXXXX")
trap 'rm -f "$console"' EXIT
if ! "$save" "$image" "$console"; then
    tail -n 40 "$console" >&2
    echo "cannot save the Debian board" >&2
    exit 1
fi
cache_publish "$entry" "$image" "${saved[@]}"
echo "$inputs" >"$output.inputs"
exec 9>&-
cache_use "$entry" "$keep" "the saved Debian board"
