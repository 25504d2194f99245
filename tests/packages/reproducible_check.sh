#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Two builds of the same sources, in two folders one after the other, make the
# same packages byte for byte: the host's, the board's and the static build's
# (those whose compilers are here), and the emulated board's. Every file in
# them, every member of the emulated board's image, and the static build's
# changelog carry the time of the last commit. With PACKAGES, where
# make_packages.sh put a build tree's packages, a build whose packages there
# carry the last commit's time is made once more, in another folder, and
# compared with them.
# usage: reproducible_check.sh SOURCE_DIR JOBS [PACKAGES [board-vm]]
#   board-vm  the emulated board's package too, from a host build with the
#             board's builds and the emulated board, which then makes every
#             package: the host's, and the board's in its builds of them
set -euo pipefail
source=$1 jobs=$2 packages=${3:-} with_vm=${4:-}
for needed in cmake cpack dpkg-deb cmp ${with_vm:+python3}; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/../check_lib.sh"
unset SOURCE_DATE_EPOCH
commit_time=$(git -C "$source" log -1 --format=%ct 2>/dev/null || true)

builds=(host)
command -v arm-linux-gnueabi-g++ >/dev/null && builds+=(armel)
command -v arm-linux-musleabi-gcc >/dev/null && builds+=(armel-static)
[ -n "$with_vm" ] && builds+=(board-vm)
toolchain() { # build: its cmake arguments
    case $1 in
    host) echo "-DBOARD_CROSS_BUILDS=OFF -DBOARD_VM=OFF" ;;
    armel) echo "-DCMAKE_TOOLCHAIN_FILE=$source/cmake/arm-linux-gnueabi.cmake" ;;
    armel-static) echo "-DCMAKE_TOOLCHAIN_FILE=$source/cmake/arm-linux-musleabi.cmake" ;;
    board-vm) echo "-DBOARD_CROSS_BUILDS=ON -DBOARD_VM=ON -DBOARD_DEBIAN=OFF" ;;
    esac
}
# The builds made: with the emulated board, its build alone, which is the
# host's with the board's builds in it.
passes=("${builds[@]}")
[ -n "$with_vm" ] && passes=(board-vm)
pass_of() { # build: the build that makes its packages
    if [ -n "$with_vm" ]; then echo board-vm; else echo "$1"; fi
}
# Where a build's packages are, in the folder of the build that made them.
made_in() { # build folder
    case $1 in
    armel | armel-static) [ -n "$with_vm" ] && echo "$2/$1/packages" || echo "$2/packages" ;;
    *) echo "$2/packages" ;;
    esac
}
# The packages a build is checked for, in FOLDER: the emulated board's build
# is the host's with the board, whose other packages are the host's.
packages_of() { # build folder
    local package
    case $1 in
    board-vm) echo "$2"/board-vm_*.deb ;;
    *) for package in "$2"/*.deb "$2"/*.tar.gz; do
        [[ ${package##*/} == board-vm_* ]] || echo "$package"
    done ;;
    esac
}
# Where a build tree's packages of a build are: the emulated board's are the
# host's.
tree_folder() { # build
    case $1 in
    board-vm) echo "$packages/host" ;;
    *) echo "$packages/$1" ;;
    esac
}
# The members of a newc cpio archive, "MTIME UID GID NAME", in their order.
cpio_members() {
    python3 -c '
import sys
data = sys.stdin.buffer.read()
at = 0
while at + 110 <= len(data):
    head = [int(data[at + 6 + 8 * i:at + 14 + 8 * i], 16) for i in range(13)]
    uid, gid, mtime, size, name_size = head[2], head[3], head[5], head[6], head[11]
    name = data[at + 110:at + 110 + name_size - 1].decode()
    if name == "TRAILER!!!":
        break
    print(mtime, uid, gid, name)
    at = (at + 110 + name_size + 3) & ~3
    at = (at + size + 3) & ~3
'
}

file_times() { # package: the times of its files, one of each
    case $1 in
    *.deb) dpkg-deb --fsys-tarfile "$1" | tar -tv --full-time ;;
    *) tar -tzv --full-time -f "$1" ;;
    esac | awk '{print $4 " " $5}' | sort -u
}
[ -n "$commit_time" ] && commit_date=$(date -u -d "@$commit_time" '+%F %T')

# A build tree's packages are a first build when every one carries the commit's time.
tree_built() { # build
    [ -n "$commit_time" ] && [ -n "$packages" ] || return 1
    local package made=
    for package in $(packages_of "$1" "$(tree_folder "$1")"); do
        [ -f "$package" ] || continue
        [ "$(file_times "$package")" = "$commit_date" ] || return 1
        made=yes
    done
    [ -n "$made" ]
}

# A build is made once more, in another folder, and a first time too where
# the build tree's packages of one of the builds it makes are not a first build.
copies=(second-in-another-folder)
for build in "${builds[@]}"; do
    if tree_built "$build"; then
        echo "$build: the build tree's packages are the first build"
    else
        copies=(first second-in-another-folder)
    fi
done
for copy in "${copies[@]}"; do
    for pass in "${passes[@]}"; do
        folder=$scratch/$copy/$pass
        # shellcheck disable=SC2046
        cmake -S "$source" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
            $(toolchain "$pass") >"$scratch/log" 2>&1 &&
            cmake --build "$folder" -j"$jobs" >>"$scratch/log" 2>&1 &&
            (cd "$folder" && cpack >>"$scratch/log" 2>&1) ||
            { cat "$scratch/log"; fail "the $pass build in $copy"; continue; }
        if [ -n "$with_vm" ]; then
            for build in armel armel-static; do
                [[ " ${builds[*]} " == *" $build "* ]] || continue
                (cd "$folder/$build" && cpack >>"$scratch/log" 2>&1) ||
                    { cat "$scratch/log"; fail "the $build packages of the $pass build in $copy"; }
            done
        fi
    done
done

for build in "${builds[@]}"; do
    pass=$(pass_of "$build")
    first=$(made_in "$build" "$scratch/first/$pass")
    tree_built "$build" && first=$(tree_folder "$build")
    second=$(made_in "$build" "$scratch/second-in-another-folder/$pass")
    made=0
    for package in $(packages_of "$build" "$second"); do
        [ -f "$package" ] || continue
        name=${package##*/} made=$((made + 1))
        if ! cmp -s "$package" "$first/$name"; then
            fail "$name differs between two builds"
            continue
        fi
        [ -n "$commit_time" ] && expect "$name file times" "$commit_date" "$(file_times "$package")"
        if [[ $name == board-vm_* ]]; then
            members=$(dpkg-deb --fsys-tarfile "$package" | tar -xOf - ./usr/lib/board-vm/board.cpio |
                cpio_members)
            [ -n "$members" ] || fail "$name: no members in its board.cpio"
            [ -z "$commit_time" ] ||
                expect "$name image member times" "$commit_time" "$(awk '{print $1}' <<<"$members" | sort -u)"
            # root's, but for the home of the user of uid 1000
            expect "$name image member owners" "0 0
1000 1000 home/user" "$(awk '{print $2, $3, ($2 == 0 ? "" : $4)}' <<<"$members" | sort -u | sed 's/ $//')"
            expect "$name image members in the order of their names" \
                "$(awk '{print $4}' <<<"$members" | LC_ALL=C sort)" "$(awk '{print $4}' <<<"$members")"
        fi
        echo "$build: $name is the same in both builds"
    done
    [ "$made" -gt 0 ] || fail "the $build build made no package"
done

if [ -n "$commit_time" ] && [[ " ${builds[*]} " == *" armel-static "* ]]; then
    changelog=$(dpkg-deb --fsys-tarfile \
        "$(made_in armel-static "$scratch/second-in-another-folder/$(pass_of armel-static)")/"*.deb |
        tar -xOf - ./usr/share/doc/board-tools-static/changelog.gz | gzip -dc)
    expect "the static changelog's date" "$(date -u -R -d "@$commit_time")" \
        "$(sed -n 's/^ -- .*>  //p' <<<"$changelog")"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures reproducibility failure(s)"
    exit 1
fi
echo "reproducible: ${builds[*]}"
