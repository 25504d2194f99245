#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The build's switches (BOARD_CROSS_BUILDS, BOARD_VM, BOARD_DEBIAN: AUTO, ON
# or OFF) on a machine that lacks the cross compiler and qemu-system-arm: the
# sources configured in a folder of this test's own, with a PATH that hides
# those two. AUTO leaves out what cannot be made, and each test that stands
# for it skips saying why; ON stops the configuration and says what is
# missing; OFF says that it is turned off. And BOARD_COMPILER_CACHE, off
# unless asked for.
set -u
source_dir=$1 cmake=$2 ctest=$3 gtest_dir=$4
. "$(dirname "$0")/../check_lib.sh"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

# Every program on PATH but the hidden ones, the first of each name.
mkdir "$folder/path"
IFS=: read -ra path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
    for program in "$dir"/*; do
        name=${program##*/}
        case $name in arm-linux-gnueabi-g++* | qemu-system-arm) continue ;; esac
        [ -x "$program" ] && [ ! -e "$folder/path/$name" ] && ln -s "$program" "$folder/path/$name"
    done
done

configure() { # build folder, then cache settings
    local build=$1
    shift
    PATH=$folder/path "$cmake" -S "$source_dir" -B "$build" -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF \
        -DCMAKE_C_COMPILER="$(command -v cc)" -DCMAKE_CXX_COMPILER="$(command -v c++)" \
        -DCMAKE_MAKE_PROGRAM="$(command -v make)" -DGTest_DIR="$gtest_dir" "$@" >"$build.log" 2>&1
}

# Each test that stands for a part not made skips, and says why.
expect_skips() { # build folder, what every reason says, then the tests
    local build=$1 reason=$2 name out
    shift 2
    for name in "$@"; do
        out=$("$ctest" --test-dir "$build" -R "^$name\$" -V 2>&1)
        grep -q "$name \.*\*\*\*Skipped" <<<"$out" || fail "$name did not skip: $out"
        grep -q "skipped: .*$reason" <<<"$out" || fail "$name did not say [$reason]: $out"
    done
}

if configure "$folder/auto"; then
    expect_skips "$folder/auto" "no cross compiler arm-linux-gnueabi-g++" armel/not-built \
        armel-time64/not-built armel-static/not-built
    expect_skips "$folder/auto" "no qemu-system-arm, no board build armel" vm/not-built \
        debian/not-built
else
    fail "AUTO: the configuration failed: $(tail -5 "$folder/auto.log")"
fi

for switch in BOARD_CROSS_BUILDS BOARD_VM; do
    if configure "$folder/on-$switch" "-D$switch=ON"; then
        fail "$switch=ON: configured without what it needs"
    else
        # (cmake folds its messages' lines)
        tr -s ' \n' '  ' <"$folder/on-$switch.log" | grep -q "$switch is on, but .* cannot be made: no " ||
            fail "$switch=ON: did not say what is missing: $(tail -5 "$folder/on-$switch.log")"
    fi
done

if configure "$folder/off" -DBOARD_CROSS_BUILDS=OFF -DBOARD_VM=OFF; then
    expect_skips "$folder/off" "turned off (BOARD_CROSS_BUILDS=OFF)" armel/not-built \
        armel-time64/not-built armel-static/not-built
    expect_skips "$folder/off" "turned off (BOARD_VM=OFF)" vm/not-built debian/not-built
else
    fail "OFF: the configuration failed: $(tail -5 "$folder/off.log")"
fi

# The compiler cache: only where a build asks for it, in the cache folder of
# XDG_CACHE_HOME, and the objects of one clone's build taken by a clone's in
# another folder.
if configure "$folder/uncached" -DBOARD_CROSS_BUILDS=OFF -DBOARD_VM=OFF; then
    grep -q ccache "$folder/uncached/CMakeFiles/disk-standby.dir/build.make" &&
        fail "a build that did not ask for it compiles through ccache"
else
    fail "without the compiler cache: the configuration failed: $(tail -5 "$folder/uncached.log")"
fi
objects=$folder/cache/board-tools/compiler
for copy in first second; do
    clone=$folder/clone-$copy
    mkdir "$clone"
    tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$clone" -xf -
    if XDG_CACHE_HOME=$folder/cache source_dir=$clone configure "$clone/build" \
        -DBOARD_COMPILER_CACHE=ON -DBOARD_CROSS_BUILDS=OFF -DBOARD_VM=OFF &&
        XDG_CACHE_HOME=$folder/cache "$cmake" --build "$clone/build" --target disk-standby \
            >>"$clone/build.log" 2>&1; then
        grep -q "^\s*env CCACHE_DIR=$objects .*ccache " "$clone/build/CMakeFiles/disk-standby.dir/build.make" ||
            fail "the $copy clone's build does not compile through ccache into $objects"
    else
        fail "the $copy clone's build failed: $(tail -5 "$clone/build.log")"
    fi
done
hits=$(CCACHE_DIR=$objects ccache --print-stats 2>/dev/null | awk '$1 == "direct_cache_hit" { print $2 }')
[ "${hits:-0}" -gt 0 ] || fail "the second clone's build compiled again: no hit in $objects"

[ "$failures" -eq 0 ] || exit 1
echo "AUTO, ON and OFF as they should, and the compiler cache"
