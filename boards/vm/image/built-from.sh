#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Prints the Debian binary packages, one a line, that the emulated board was
# made from, as dpkg knows them: the kernel's source, and for the image's
# members the files they were copied from (BusyBox, the C library's shared
# objects) or linked from (the agent's and the static tools' C library).
#
# usage: built-from.sh IMAGE
set -euo pipefail
image=$1
sysroot=/usr/arm-linux-gnueabi
members=$(cpio --quiet -t <"$image")

owner() { # file: the package that holds it
    local found
    found=$(dpkg -S "$1" 2>/dev/null | head -n 1) || { echo "no package holds $1" >&2; exit 1; }
    echo "${found%%: *}"
}

files=(/usr/src/linux-source-6.1.tar.xz)
while IFS= read -r member; do
    case $member in
    bin/busybox) files+=("$(dpkg -L busybox-static:armel | grep -m1 '/bin/busybox$')") ;;
    lib/*.so*) files+=("$sysroot/lib/${member#lib/}") ;;
    sbin/board-agent) files+=("$sysroot/lib/libc.a") ;;
    tools/armel-static/*) files+=(/usr/lib/arm-linux-musleabi/libc.a) ;;
    esac
done <<<"$members"
for file in "${files[@]}"; do
    owner "$file"
done | sort -u
