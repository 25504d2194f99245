#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Two builds of the same sources, in two folders one after the other, make the
# same packages byte for byte: the host's, the board's and the static build's
# (those whose compilers are here). Every file in them, and the static
# build's changelog, carry the time of the last commit. With PACKAGES, where
# make_packages.sh put a build tree's packages, a build whose packages there
# carry the last commit's time is made once more, in another folder, and
# compared with them.
# usage: reproducible_check.sh SOURCE_DIR JOBS [PACKAGES]
set -euo pipefail
source=$1 jobs=$2 packages=${3:-}
for needed in cmake cpack dpkg-deb cmp; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/check_lib.sh"
unset SOURCE_DATE_EPOCH
commit_time=$(git -C "$source" log -1 --format=%ct 2>/dev/null || true)

builds=(host)
command -v arm-linux-gnueabi-g++ >/dev/null && builds+=(armel)
command -v arm-linux-musleabi-gcc >/dev/null && builds+=(armel-static)
toolchain() { # build: its cmake arguments
    case $1 in
    host) echo "-DBOARD_CROSS_BUILDS=OFF -DBOARD_VM=OFF" ;;
    armel) echo "-DCMAKE_TOOLCHAIN_FILE=$source/cmake/arm-linux-gnueabi.cmake" ;;
    armel-static) echo "-DCMAKE_TOOLCHAIN_FILE=$source/cmake/arm-linux-musleabi.cmake" ;;
    esac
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
    for package in "$packages/$1"/*.deb "$packages/$1"/*.tar.gz; do
        [ -f "$package" ] || continue
        [ "$(file_times "$package")" = "$commit_date" ] || return 1
        made=yes
    done
    [ -n "$made" ]
}

for build in "${builds[@]}"; do
    first=$scratch/first/$build/packages copies=(first second-in-another-folder)
    if tree_built "$build"; then
        first=$packages/$build copies=(second-in-another-folder)
        echo "$build: the build tree's packages are the first build"
    fi
    for copy in "${copies[@]}"; do
        folder=$scratch/$copy/$build
        # shellcheck disable=SC2046
        cmake -S "$source" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
            $(toolchain "$build") >"$scratch/log" 2>&1 &&
            cmake --build "$folder" -j"$jobs" >>"$scratch/log" 2>&1 &&
            (cd "$folder" && cpack >>"$scratch/log" 2>&1) ||
            { cat "$scratch/log"; fail "the $build build in $copy"; continue 2; }
    done
    made=0
    for package in "$scratch/second-in-another-folder/$build/packages"/*.deb \
        "$scratch/second-in-another-folder/$build/packages"/*.tar.gz; do
        [ -f "$package" ] || continue
        name=${package##*/} made=$((made + 1))
        if ! cmp -s "$package" "$first/$name"; then
            fail "$name differs between two builds"
            continue
        fi
        [ -n "$commit_time" ] && expect "$name file times" "$commit_date" "$(file_times "$package")"
        echo "$build: $name is the same in both builds"
    done
    [ "$made" -gt 0 ] || fail "the $build build made no package"
done

if [ -n "$commit_time" ] && [[ " ${builds[*]} " == *" armel-static "* ]]; then
    changelog=$(dpkg-deb --fsys-tarfile "$scratch/second-in-another-folder/armel-static/packages/"*.deb |
        tar -xOf - ./usr/share/doc/board-tools-static/changelog.gz | gzip -dc)
    expect "the static changelog's date" "$(date -u -R -d "@$commit_time")" \
        "$(sed -n 's/^ -- .*>  //p' <<<"$changelog")"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures reproducibility failure(s)"
    exit 1
fi
echo "reproducible: ${builds[*]}"
