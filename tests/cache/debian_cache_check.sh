#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The board's cache of the Debian board's disk and saved board, in a cache of
# the test's own, with the heavy steps played by stand-ins that log each
# make: the Debian base, cpack, the disk's fakeroot session, qemu's version
# and board-vm-save. Each input changed makes again what it is an input of;
# a second build tree of the same inputs copies both from the cache and makes
# nothing; a maker killed amid publishing leaves no entry that a build uses;
# of two builds at once, one makes and the other waits and copies; and a use
# removes what is too old or beyond the most recently used few,
# but nothing being made, nor what another kind of entry holds.
#
# usage: debian_cache_check.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
# shellcheck source=SCRIPTDIR/../check_lib.sh
. "$(dirname "$0")/../check_lib.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/home-cache BOARD_DEBIAN_CACHE_KEEP=100
unset BOARD_KERNEL_CACHE_DAYS
cache=$XDG_CACHE_HOME/board-tools
calls=$work/calls log=$work/log
: >"$calls"

# The scripts, beside a stand-in for the Debian base.
scripts=$work/scripts
mkdir "$scripts"
cp "$source_dir"/boards/vm/image/{make-debian-disk.sh,save-debian-board.sh,cache_lib.sh} "$scripts/"
base=home-cache/board-tools/debian-000000000000-00000000
mkdir -p "$work/$base"
echo "the base" >"$work/$base/base.tar"
touch "$work/$base/done"
printf '#!/bin/sh\necho %s\n' "$work/$base" >"$scripts/build-debian-base.sh"

# Stand-ins on PATH. The disk and the saved board are sparse, and say what
# they were made from.
bin=$work/bin
mkdir "$bin"
cat >"$bin/cpack" <<'EOF'
#!/bin/sh
# cpack -G DEB -B FOLDER, in the build's folder
mkdir -p "$4" && cp package "$4/board-tools_${PWD##*/}.deb"
EOF
cat >"$bin/fakeroot" <<EOF
#!/bin/sh
# fakeroot sh -s BASE ROOT KERNEL MODULES RELEASE AGENT UNIT MANAGER IMAGE PACKAGE...
echo disk >>"$calls"
cat "\$3" "\$8" "\$9" >"\${11}"
truncate -s 8M "\${11}"
EOF
printf '#!/bin/sh\necho 6.1.0-board SMP\n' >"$bin/modinfo"
# Asked for, and used only in the session that the stand-in plays.
for needed in mke2fs depmod dpkg deb-systemd-helper; do
    printf '#!/bin/sh\nexit 1\n' >"$bin/$needed"
done
printf '#!/bin/sh\ncat %s\n' "$work/qemu-version" >"$bin/qemu-system-arm"
echo "QEMU emulator version 7.2.0" >"$work/qemu-version"
cat >"$work/save" <<EOF
#!/bin/sh
# board-vm-save IMAGE CONSOLE; while the file hold is there, it waits for go
echo save >>"$calls"
tries=0
while [ -e "$work/hold" ] && [ ! -e "$work/go" ] && [ \$tries -lt 600 ]; do
    sleep 0.1
    tries=\$((tries + 1))
done
cat "\$1/zImage" "\$1/debian.img" >"\$1/debian-saved.state"
cp "\$1/debian.img" "\$1/debian-saved.img"
truncate -s 8M "\$1/debian-saved.img"
EOF
chmod +x "$bin"/* "$work/save"
export PATH=$bin:$PATH

# What a build tree's image folder has before the Debian board, and the
# sources of the project that go into it.
src=$work/src
mkdir "$src"
for file in first-boot board-agent.service board-agent.conf save_board.cpp vm_machine.cpp \
    vm_machine.h vm_qemu.cpp vm_qemu.h; do
    echo "$file" >"$src/$file"
done
tree=$work/tree-inputs
mkdir -p "$tree/armel" "$tree/armel-static"
for file in zImage versatile-pb.dtb modules.builtin modules.builtin.modinfo egiga0_board.ko \
    board_ports.ko board-agent armel/package armel-static/package; do
    echo "$file" >"$tree/$file"
done
trees=0
new_tree() { # a new build tree's image folder, $image, with the inputs as they are
    trees=$((trees + 1))
    image=$work/tree-$trees
    cp -a "$tree" "$image"
}
build() { # image folder: both steps of the build, with their calls counted from here
    : >"$calls"
    steps "$1"
}
steps() { # image folder
    local image=$1
    bash "$scripts/make-debian-disk.sh" "$image/debian.img" "$image" "$src/first-boot" \
        "$image/egiga0_board.ko:$image/board_ports.ko" "$image/board-agent" \
        "$src/board-agent.service" "$src/board-agent.conf" "$image/armel" "$image/armel-static" \
        2>>"$log" &&
        bash "$scripts/save-debian-board.sh" "$image" "$work/save" "$src/save_board.cpp" \
            "$src/vm_machine.cpp" "$src/vm_machine.h" "$src/vm_qemu.cpp" "$src/vm_qemu.h" \
            2>>"$log"
}
made() { # what the last build made
    tr '\n' ' ' <"$calls" | sed 's/ $//'
}
entries() { # kind: its entries in the cache
    (cd "$cache" && for entry in "$1"-*/; do [[ -d $entry ]] && echo "${entry%/}"; done) | sort
}

# The first tree makes both; a second tree, elsewhere, copies them whole.
new_tree
first=$image
build "$first" || fail "the first build failed: $(tail -n 5 "$log")"
expect "the first build" "disk save" "$(made)"
new_tree
second=$image
: >"$log"
build "$second" || fail "the second build failed: $(tail -n 5 "$log")"
expect "a second tree of the same inputs" "" "$(made)"
grep -q "the saved Debian board, from the cache" "$log" || fail "no word of the saved board's copy"
for file in debian.img debian-saved.img debian-saved.state debian.img.inputs \
    debian-saved.state.inputs; do
    cmp -s "$first/$file" "$second/$file" || fail "the second tree's $file differs from the first's"
done
expect "the copied disk's size" 8388608 "$(stat -c %s "$second/debian.img")"
(($(du -k "$second/debian-saved.img" | cut -f1) < 1024)) || fail "the copied saved disk is not sparse"
expect "the disks kept" 1 "$(entries debian-disk | wc -l)"
expect "the saved boards kept" 1 "$(entries debian-saved | wc -l)"

# Each input changed: a miss of what it goes into, and of what follows.
while read -r input what; do
    case $input in
    tree/*) new_tree && echo changed >>"$image/${input#tree/}" ;;
    *) sed -i '1i # changed' "$work/$input" && new_tree ;;
    esac
    build "$image" || fail "the build with $input changed failed: $(tail -n 5 "$log")"
    expect "$input changed" "$what" "$(made)"
    case $input in
    tree/*) ;;
    *) sed -i 1d "$work/$input" ;;
    esac
done <<'INPUTS'
scripts/make-debian-disk.sh disk save
home-cache/board-tools/debian-000000000000-00000000/base.tar disk save
tree/egiga0_board.ko disk save
tree/board_ports.ko disk save
tree/board-agent disk save
src/board-agent.service disk save
src/board-agent.conf disk save
tree/armel/package disk save
tree/armel-static/package disk save
tree/modules.builtin disk save
tree/modules.builtin.modinfo disk save
scripts/save-debian-board.sh save
tree/zImage save
tree/versatile-pb.dtb save
src/save_board.cpp save
src/vm_machine.cpp save
src/vm_machine.h save
src/vm_qemu.cpp save
src/vm_qemu.h save
qemu-version save
INPUTS
# With every input as it was, the first entries are used again.
new_tree
build "$image" || fail "the build of the first inputs again failed"
expect "the first inputs again" "" "$(made)"

# A maker killed while it copies its saved board into the cache publishes
# nothing: the next build saves the board again, and what was left goes.
echo "QEMU emulator version 7.2.1" >"$work/qemu-version"
cat >"$bin/cp" <<EOF
#!/bin/bash
# the maker is killed once its first file is in the cache
case \${!#} in "$cache/"*) /bin/cp "\$@"; kill -9 \$PPID ;; esac
exec /bin/cp "\$@"
EOF
chmod +x "$bin/cp"
saved=$(entries debian-saved)
new_tree
build "$image" && fail "the killed maker's build went on"
rm "$bin/cp"
expect "the saved boards after the killed maker" "$saved" "$(entries debian-saved)"
[[ -n $(ls "$cache/new") ]] || fail "the killed maker left no unfinished entry"
new_tree
build "$image" || fail "the build after the killed maker failed"
expect "the build after the killed maker" "save" "$(made)"
expect "what the killed maker left" "" "$(ls "$cache/new")"

# Two builds of the same inputs at once: one saves the board while the
# other waits for it, then copies what it saved.
echo "QEMU emulator version 7.2.3" >"$work/qemu-version"
touch "$work/hold"
: >"$calls"
new_tree
one=$image
steps "$one" &
saving=$!
deadline=$((SECONDS + 60))
until [[ $(made) == save ]] || ((SECONDS > deadline)); do sleep 0.1; done
new_tree
other=$image
steps "$other" &
waiting=$!
# Until the second build waits on the saved board's lock, or saves it too.
blocked=""
until [[ -n $blocked || $(made) != save ]] || ((SECONDS > deadline)); do
    sleep 0.1
    for lock in "$cache"/debian-saved-*.lock; do
        grep -q -- "-> FLOCK .*:$(stat -c %i "$lock") " /proc/locks && blocked=$lock
    done
done
touch "$work/go"
wait "$saving" || fail "the first of two builds at once failed"
wait "$waiting" || fail "the second of two builds at once failed"
rm "$work/hold" "$work/go"
[[ -n $blocked ]] || fail "the second of two builds at once did not wait for the first"
expect "two builds at once" "save" "$(made)"
cmp -s "$one/debian-saved.state" "$other/debian-saved.state" ||
    fail "the second of two builds at once has another saved board"

# What a use removes: an entry of the kind unused for 30 days, and all but
# the few most recently used; not one being made, nor an unfinished one
# whose maker is at work, nor the kernel's entries. The Debian systems that
# disks are made from, of any recipe, are kept by the same rule.
rm -rf "$cache"/debian-saved-*
stamp() { # entry days-ago
    mkdir -p "$cache/$1"
    touch -d "$2 days ago" "$cache/$1/used"
}
stamp debian-saved-old 31
stamp debian-saved-busy 40
for days in 1 2 3 4 5; do
    stamp "debian-saved-recent$days" "$days"
done
stamp kernel-old 40
stamp debian-d1ccb8566238-f3fe5091 40
for days in 1 2 3; do
    stamp "debian-aaaaaaaaaaa$days-0000000$days" "$days"
done
mkdir -p "$cache/new/debian-saved-dead.XXXXXX" "$cache/new/debian-saved-alive.XXXXXX"
exec 5>>"$cache/debian-saved-busy.lock" 6>>"$cache/debian-saved-alive.lock"
flock 5
flock 6
echo "QEMU emulator version 7.2.2" >"$work/qemu-version"
new_tree
BOARD_DEBIAN_CACHE_KEEP=3 build "$image" || fail "the build that prunes failed"
exec 5>&- 6>&-
current=$(entries debian-saved | grep -vx -e debian-saved-busy -e 'debian-saved-recent[0-9]' \
    -e debian-saved-old)
expect "the saved boards kept" "$(printf '%s\n' "$current" debian-saved-busy \
    debian-saved-recent1 debian-saved-recent2 | sort)" "$(entries debian-saved)"
expect "the unfinished entries kept" "debian-saved-alive.XXXXXX" "$(ls "$cache/new")"
expect "the other kinds' entries" "kernel-old" "$(cd "$cache" && echo kernel-*)"
expect "the Debian systems kept" \
    "debian-000000000000-00000000 debian-aaaaaaaaaaa1-00000001 debian-aaaaaaaaaaa2-00000002" \
    "$(cd "$cache" && echo debian-[0-9a-f]*[0-9a-f]-[0-9a-f]*[0-9a-f])"
grep -q "removing the Debian system .*/debian-d1ccb8566238-f3fe5091, unused for 30 days" \
    "$log" || fail "no word of the old Debian system's removal"
grep -q "removing the saved Debian board .*/debian-saved-old, unused for 30 days" "$log" ||
    fail "no word of the old saved board's removal"

# The age is the cache's, as the kernel's cache keeps it, by the same code:
# by the stamp of the last use, or the mark that the entry is whole, or
# when it was made.
rm -rf "$cache"/kernel-*
while read -r entry used whole made kept; do
    mkdir -p "$cache/$entry"
    [[ $used == - ]] || touch -d "$used days ago" "$cache/$entry/used"
    [[ $whole == - ]] || touch -d "$whole days ago" "$cache/$entry/done"
    touch -d "$made days ago" "$cache/$entry"
    echo "$entry $kept" >>"$work/kernels"
done <<'KERNELS'
kernel-used-old 31 40 40 no
kernel-used-new 29 40 40 yes
kernel-done-old - 31 40 no
kernel-done-new - 1 40 yes
kernel-made-old - - 31 no
kernel-made-new - - 2 yes
KERNELS
bash -c '. "$1"; flock 8; cache_remove_unused kernel "" "the kernel"' sh "$scripts/cache_lib.sh" \
    2>>"$log"
while read -r entry kept; do
    expect "$entry kept" "$kept" "$([[ -d $cache/$entry ]] && echo yes || echo no)"
done <"$work/kernels"

if ((failures)); then
    echo "$failures failures; the scripts said:"
    cat "$log"
    exit 1
fi
echo "the Debian board's cache: all passed"
