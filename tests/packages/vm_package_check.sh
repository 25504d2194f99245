#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The board-vm package: its fields and contents, lintian's verdict, and that
# installed with dpkg into a scratch root, board-vm boots the board from its
# installed place and runs a tool there; cmake --install of the component
# puts the same files under a prefix.
# usage: vm_package_check.sh PACKAGE HOST_BUILD
set -euo pipefail
deb=$1 host=$2
for needed in cpio dpkg dpkg-deb qemu-system-arm; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/../check_lib.sh"

[ -f "$deb" ] || { echo "FAIL: no package $deb"; exit 1; }

contents=(./usr/ ./usr/bin/ ./usr/bin/board-vm ./usr/lib/ ./usr/lib/board-vm/
    ./usr/lib/board-vm/board.cpio ./usr/lib/board-vm/versatile-pb.dtb ./usr/lib/board-vm/zImage
    ./usr/share/ ./usr/share/doc/ ./usr/share/doc/board-vm/ ./usr/share/doc/board-vm/changelog.gz
    ./usr/share/doc/board-vm/copyright ./usr/share/doc/board-vm/copyright.busybox
    ./usr/share/doc/board-vm/copyright.glibc ./usr/share/doc/board-vm/copyright.linux
    ./usr/share/man/ ./usr/share/man/man1/ ./usr/share/man/man1/board-vm.1.gz)
# musl's terms come with the static build's tools, where the image has them.
static_tools=$(cpio --quiet -t <"$host/lib/board-vm/board.cpio" | grep -c '^tools/armel-static/' || true)
[ "$static_tools" -gt 0 ] && contents+=(./usr/share/doc/board-vm/copyright.musl)
listed=$(dpkg-deb --contents "$deb" | awk '{print $6}' | grep -vx './' | sort)
expect "board-vm contents" "$(printf '%s\n' "${contents[@]}" | sort)" "$listed"

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *"libc6 (>= "* && $depends == *qemu-system-arm* ]] || fail "board-vm Depends: [$depends]"
# The sources the kernel and the image were made from, at the versions here.
source_of() { dpkg-query -W -f='${source:Package} (= ${source:Version})' "$1"; }
built_using=$(dpkg-deb -f "$deb" Built-Using)
for made_from in linux-source-6.1 busybox-static:armel libc6-armel-cross; do
    [[ $built_using == *"$(source_of "$made_from")"* ]] ||
        fail "board-vm Built-Using [$built_using] does not name $(source_of "$made_from")"
done

if command -v lintian >/dev/null; then
    lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>/dev/null ||
        fail "lintian on board-vm: $(cat "$scratch/lintian")"
fi

# Installed, it boots its own image: the clock pinned in its state comes back.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-script-chrootless --force-depends --log=/dev/null \
    -i "$deb" >/dev/null 2>&1
state=(--state "$scratch/state")
"$root/usr/bin/board-vm" "${state[@]}" --set clock_year=26 --set clock_month=12 --set clock_day=22 \
    --set clock_weekday=2 --set clock_hours=2 --set clock_minutes=33 --set clock_seconds=18
expect "installed board-vm clock-read" "Tue Dec 22 02:33:18 2026|0" \
    "$("$root/usr/bin/board-vm" "${state[@]}" clock-read 2>"$scratch/err")|$?"
[ -s "$scratch/err" ] && fail "installed board-vm: $(cat "$scratch/err")"

# The same files, under a prefix in place of /usr.
DESTDIR=$scratch/destdir cmake --install "$host" --prefix /opt/board --component emulator >/dev/null
expect "cmake --install --component emulator" \
    "$(printf '%s\n' "${contents[@]}" | grep -v '/$' | sed 's|^\./usr/|./|' | sort)" \
    "$(cd "$scratch/destdir/opt/board" && find . ! -type d | sort)"

if [ "$failures" -gt 0 ]; then
    echo "$failures board-vm package failure(s)"
    exit 1
fi
echo "board-vm: packaged, installed, and boots from its installed place"
