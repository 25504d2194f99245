#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Checks that each built tool links libc alone (with its loader), carries no
# exception or RTTI machinery, and (when a limit is given) stays within it
# once stripped.
# usage: footprint_check.sh TOOL_DIR READELF STRIP MAX_STRIPPED_BYTES|none TOOL...
set -u
tool_dir=$1 readelf=$2 strip=$3 limit=$4
shift 4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/check_lib.sh"
for tool in "$@"; do
    binary=$tool_dir/$tool
    if [ ! -x "$binary" ]; then
        fail "$tool not built at $binary"
        continue
    fi
    # libc alone, and the loader when the program needs a symbol of it: on
    # ARM the stack protector's canary, __stack_chk_guard, is glibc's loader's.
    loader=$("$readelf" -lW "$binary" | sed -n 's|.*interpreter: .*/\(.*\)\]|\1|p')
    needed=$("$readelf" -dW "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
        grep -vxF "${loader:-none}" | tr '\n' ' ')
    [ "$needed" = "libc.so.6 " ] || fail "$tool links [$needed], not libc.so.6 alone"
    check_plain_code "$tool" "$binary" "$readelf"
    if [ "$limit" != none ]; then
        "$strip" -o "$scratch/$tool" "$binary"
        size=$(stat -c %s "$scratch/$tool")
        [ "$size" -le "$limit" ] || fail "$tool is $size bytes stripped, over $limit"
        echo "$tool: $size bytes stripped, links $needed"
    else
        echo "$tool: links $needed"
    fi
done
if [ "$failures" -gt 0 ]; then
    echo "$failures footprint failure(s)"
    exit 1
fi
echo "footprint: $# tools within bounds"
