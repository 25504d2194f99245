#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Checks that each tool of the static build runs on any ARMv5 board: no
# program interpreter and no dynamic section, EABI5 soft float, ARMv5TE code,
# no exception or RTTI machinery, and at most MAX_STRIPPED_BYTES once stripped.
# usage: static_check.sh TOOL_DIR READELF STRIP MAX_STRIPPED_BYTES TOOL...
set -u
tool_dir=$1 readelf=$2 strip=$3 limit=$4
shift 4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/../check_lib.sh"
for tool in "$@"; do
    binary=$tool_dir/$tool
    if [ ! -x "$binary" ]; then
        fail "$tool not built at $binary"
        continue
    fi
    header=$("$readelf" -hW "$binary")
    grep -q 'Type: *EXEC' <<<"$header" || fail "$tool is not a plain executable"
    grep -q 'Machine: *ARM$' <<<"$header" || fail "$tool is not built for ARM"
    grep -q 'Flags:.*Version5 EABI, soft-float ABI' <<<"$header" ||
        fail "$tool is not EABI5 soft-float: $(sed -n 's/ *Flags: *//p' <<<"$header")"
    "$readelf" -lW "$binary" | grep -qE '^ *(INTERP|DYNAMIC) ' && fail "$tool needs a program loader"
    "$readelf" -dW "$binary" | grep -q 'no dynamic section' || fail "$tool has a dynamic section"
    # Only the architecture is checked: musl's atomics carry ARMv6 and ARMv7
    # variants, picked at run time from the kernel's hardware capabilities,
    # which mark the file as using Thumb-2 without any code of it running.
    arch=$("$readelf" -AW "$binary" | sed -n 's/ *Tag_CPU_arch: *//p')
    [ "$arch" = v5TE ] || fail "$tool Tag_CPU_arch is [$arch], not v5TE"
    check_plain_code "$tool" "$binary" "$readelf"
    "$strip" -R .comment -o "$scratch/$tool" "$binary"
    size=$(stat -c %s "$scratch/$tool")
    [ "$size" -le "$limit" ] || fail "$tool is $size bytes stripped, over $limit"
    echo "$tool: $size bytes stripped, $arch"
done
if [ "$failures" -gt 0 ]; then
    echo "$failures static build failure(s)"
    exit 1
fi
echo "static: $# tools within bounds"
