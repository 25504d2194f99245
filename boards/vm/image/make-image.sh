#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Builds the emulated board's initramfs, without root: the kernel's own
# gen_init_cpio makes device nodes and owners from a list. The image is the
# same from build to build: its members in the order of their names, with the
# owners and modes of the list, and every one of them carrying the time
# SOURCE_DATE_EPOCH gives (the last commit's, as the packages' files do).
#
# usage: make-image.sh OUTPUT GEN_INIT_CPIO MODULES AGENT INIT PROGRAMS TOOLS... [-- HELPERS...]
#   MODULES  the egiga0 driver, and any other module for /lib/modules after
#            it, separated by ':'
#   PROGRAMS the names of the tools to take from each TOOLS folder
#   TOOLS    NAME=FOLDER: those tools of FOLDER go to /tools/NAME on the board;
#            the first folder's also to /usr/sbin
#   HELPERS  NAME=FOLDER: every program of FOLDER, to /helpers/NAME
set -euo pipefail
epoch=${SOURCE_DATE_EPOCH:?make-image.sh: SOURCE_DATE_EPOCH gives the time of the members}
[[ $epoch =~ ^[0-9]+$ ]] || { echo "make-image.sh: SOURCE_DATE_EPOCH is no time: $epoch" >&2; exit 2; }

output=$1 gen_init_cpio=$2 modules=$3 agent=$4 init=$5 programs=$6
shift 6
sysroot=/usr/arm-linux-gnueabi
busybox=$(dpkg -L busybox-static:armel 2>/dev/null | grep -m1 '/bin/busybox$' || true)
if [[ -z $busybox ]] || ! arm-linux-gnueabi-readelf -h "$busybox" | grep -q 'Machine:.*ARM'; then
    echo "no busybox for armel: install busybox-static:armel" >&2
    exit 1
fi

list=$(mktemp)
trap 'rm -f "$list"' EXIT
declare -A libraries=()

# The shared libraries an ARM program needs, from the cross toolchain's runtime.
needs() {
    arm-linux-gnueabi-readelf -d "$1" 2>/dev/null | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'
    arm-linux-gnueabi-readelf -l "$1" 2>/dev/null | sed -n 's/.*interpreter: \/lib\/\(.*\)\]/\1/p'
}
add_program() { # board path, host path
    echo "file $1 $2 0755 0 0" >>"$list"
    local library
    for library in $(needs "$2"); do
        libraries[$library]=1
    done
}
{
    for folder in /dev /proc /sys /tmp /bin /sbin /usr /usr/sbin /usr/bin /lib /lib/modules \
                  /etc /root /tools; do
        echo "dir $folder 0755 0 0"
    done
    echo "dir /home 0755 0 0"
    echo "dir /home/user 0700 1000 1000"
    echo "nod /dev/console 0600 0 0 c 5 1"
    echo "nod /dev/null 0666 0 0 c 1 3"
    echo "file /init $init 0755 0 0"
    echo "file /bin/busybox $busybox 0755 0 0"
    echo "slink /bin/sh busybox 0777 0 0"
    IFS=: read -r -a module_files <<<"$modules"
    for module in "${module_files[@]}"; do
        echo "file /lib/modules/${module##*/} $module 0644 0 0"
    done
    echo "file /sbin/board-agent $agent 0755 0 0"
    printf 'root:x:0:0:root:/root:/bin/sh\nuser:x:1000:1000:user:/home/user:/bin/sh\n' >"$list.passwd"
    printf 'root:x:0:\nuser:x:1000:\n' >"$list.group"
    echo "file /etc/passwd $list.passwd 0644 0 0"
    echo "file /etc/group $list.group 0644 0 0"
} >>"$list"
trap 'rm -rf "$list" "$list.passwd" "$list.group" "$list.files" "$list.sorted"' EXIT

first=1
section=tools
for item in "$@"; do
    if [[ $item == -- ]]; then
        section=helpers
        continue
    fi
    # The tests' helpers have a folder only on an image that carries them.
    [[ $section == helpers && ! -v helpers_made ]] && helpers_made=1 &&
        echo "dir /helpers 0755 0 0" >>"$list"
    name=${item%%=*} folder=${item#*=}
    echo "dir /$section/$name 0755 0 0" >>"$list"
    if [[ $section == tools ]]; then
        chosen=()
        for tool in $programs; do
            [[ -x $folder/$tool ]] || { echo "no $folder/$tool" >&2; exit 1; }
            chosen+=("$folder/$tool")
        done
    else
        chosen=("$folder"/*)
    fi
    for program in "${chosen[@]}"; do
        [[ -f $program && -x $program ]] || continue
        add_program "/$section/$name/${program##*/}" "$program"
        if [[ $section == tools && $first == 1 ]]; then
            add_program "/usr/sbin/${program##*/}" "$program"
        fi
    done
    [[ $section == tools ]] && first=0
done
for library in "${!libraries[@]}"; do
    [[ -f $sysroot/lib/$library ]] || { echo "no $library in $sysroot/lib" >&2; exit 1; }
    echo "file /lib/$library $(realpath "$sysroot/lib/$library") 0755 0 0" >>"$list"
done

# Each file goes in as a copy with the image's time, since gen_init_cpio
# takes a file's own; the others get it from -t.
mkdir "$list.files"
copies=0
while read -r kind name location rest; do
    if [[ $kind == file ]]; then
        copies=$((copies + 1))
        cp "$location" "$list.files/$copies"
        touch -d "@$epoch" "$list.files/$copies"
        location=$list.files/$copies
    fi
    echo "$kind $name $location $rest"
done <"$list" | LC_ALL=C sort -k2,2 >"$list.sorted"
mv "$list.sorted" "$list"
"$gen_init_cpio" -t "$epoch" "$list" >"$output.new"
mv "$output.new" "$output"
