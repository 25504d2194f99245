#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Checks that each built tool links libc alone (with its loader), carries no
# exception or RTTI machinery, and (when a limit is given) stays within it
# once stripped. With --preloaded, checks that board-sim's preloaded driver,
# which runs inside every tool, brings nothing into the tool's process but
# libc and the loader that libc needs: no C++ library, no libgcc_s, and no
# exception or RTTI machinery.
# usage: footprint_check.sh TOOL_DIR READELF STRIP MAX_STRIPPED_BYTES|none TOOL...
#        footprint_check.sh --preloaded LIBRARY READELF
set -u
. "$(dirname "$0")/../check_lib.sh"

# The libraries that a program or a library names, but `loader`, on one line.
needed_but() { # binary readelf loader
    "$2" -dW "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | grep -vxF "$3" | tr '\n' ' '
}

if [ "${1:-}" = --preloaded ]; then
    library=$2 readelf=$3
    if [ ! -f "$library" ]; then
        fail "the preloaded driver is not built at $library"
    else
        # A library names no interpreter: libc's own loader is glibc's
        # ld-linux, which on ARM holds the stack protector's canary.
        loader=$("$readelf" -dW "$library" | sed -n 's/.*(NEEDED).*\[\(ld-linux[^]]*\)\]/\1/p')
        needed=$(needed_but "$library" "$readelf" "${loader:-none}")
        [ "$needed" = "libc.so.6 " ] || fail "the preloaded driver links [$needed], not libc.so.6 alone"
        check_plain_code "the preloaded driver" "$library" "$readelf"
    fi
    if [ "$failures" -gt 0 ]; then
        exit 1
    fi
    echo "footprint: the preloaded driver links libc.so.6 ${loader:-}"
    exit 0
fi

tool_dir=$1 readelf=$2 strip=$3 limit=$4
shift 4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for tool in "$@"; do
    binary=$tool_dir/$tool
    if [ ! -x "$binary" ]; then
        fail "$tool not built at $binary"
        continue
    fi
    # libc alone, and the loader when the program needs a symbol of it: on
    # ARM the stack protector's canary, __stack_chk_guard, is glibc's loader's.
    loader=$("$readelf" -lW "$binary" | sed -n 's|.*interpreter: .*/\(.*\)\]|\1|p')
    needed=$(needed_but "$binary" "$readelf" "${loader:-none}")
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
