#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Two builds of the same sources, in two folders one after the other, make the
# same packages byte for byte: the host's, the board's and the static build's
# (those whose compilers are here). Every file in them, and the static
# build's changelog, carry the time of the last commit.
# usage: reproducible_check.sh SOURCE_DIR JOBS
set -euo pipefail
source=$1 jobs=$2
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

for build in "${builds[@]}"; do
    for copy in first second-in-another-folder; do
        folder=$scratch/$copy/$build
        # shellcheck disable=SC2046
        cmake -S "$source" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
            $(toolchain "$build") >"$scratch/log" 2>&1 &&
            cmake --build "$folder" -j"$jobs" >>"$scratch/log" 2>&1 &&
            (cd "$folder" && cpack >>"$scratch/log" 2>&1) ||
            { cat "$scratch/log"; fail "the $build build in $copy"; continue 2; }
    done
    made=0
    for package in "$scratch/first/$build/packages"/*.deb "$scratch/first/$build/packages"/*.tar.gz; do
        [ -f "$package" ] || continue
        name=${package##*/} made=$((made + 1))
        if ! cmp -s "$package" "$scratch/second-in-another-folder/$build/packages/$name"; then
            fail "$name differs between two builds"
            continue
        fi
        if [ -n "$commit_time" ]; then
            times=$(case $name in
                *.deb) dpkg-deb --fsys-tarfile "$package" | tar -tv --full-time ;;
                *) tar -tzv --full-time -f "$package" ;;
                esac | awk '{print $4 " " $5}' | sort -u)
            expect "$name file times" "$(date -u -d "@$commit_time" '+%F %T')" "$times"
        fi
        echo "$build: $name is the same in both builds"
    done
    [ "$made" -gt 0 ] || fail "the $build build made no package"
done

if [ -n "$commit_time" ] && [[ " ${builds[*]} " == *" armel-static "* ]]; then
    changelog=$(dpkg-deb --fsys-tarfile "$scratch/first/armel-static/packages/"*.deb |
        tar -xOf - ./usr/share/doc/board-tools-static/changelog.gz | gzip -dc)
    expect "the static changelog's date" "$(date -u -R -d "@$commit_time")" \
        "$(sed -n 's/^ -- .*>  //p' <<<"$changelog")"
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures reproducibility failure(s)"
    exit 1
fi
echo "reproducible: ${builds[*]}"
