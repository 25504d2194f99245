#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The board's two packages take each other's place, both ways, with dpkg in a
# scratch root whose maintainer scripts run here (Debian's deb-systemd-helper
# acting on the root): an edited /etc/default/board-tools is kept and the
# units stay enabled; dpkg -r takes the hook and the units away, and
# dpkg --purge leaves no file of the package at all (the folders that
# deb-systemd-helper keeps its links and records in are systemd's).
# usage: build_switch_check.sh BOARD_DEB STATIC_DEB
set -euo pipefail
dynamic_deb=$1 static_deb=$2
for needed in dpkg dpkg-deb deb-systemd-helper; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/../check_lib.sh"

root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The root has no libc6 of its own for board-tools to depend on.
dpkg_root=(dpkg --root="$root" --force-not-root --force-script-chrootless --force-depends
    --log=/dev/null)
"${dpkg_root[@]}" --add-architecture armel
files() { # the root's files and links, dpkg's own records aside
    (cd "$root" && find . ! -type d ! -path './var/lib/dpkg/*' | sort)
}
empty=$(files)

installed() { # the packages installed; one that was replaced keeps only its records
    "${dpkg_root[@]}" -l 2>/dev/null | awk '/^[a-z]i / {print $2}' | tr '\n' ';'
}
known() { # every package that dpkg still knows of
    "${dpkg_root[@]}" -l 2>/dev/null | awk '/^[a-z][a-z] / {print $2}' | tr '\n' ';'
}
enabled() { # the units' links, as systemctl enable makes them
    local link
    for link in sysinit.target.wants/board-clock.service multi-user.target.wants/board-standby.service; do
        printf '%s -> %s;' "$link" "$(readlink "$root/etc/systemd/system/$link" || echo none)"
    done
}
units_enabled="sysinit.target.wants/board-clock.service -> /lib/systemd/system/board-clock.service;\
multi-user.target.wants/board-standby.service -> /lib/systemd/system/board-standby.service;"
hook=$root/lib/systemd/system-shutdown/board-stop

dpkg_i() { # deb: installed, or a failure
    "${dpkg_root[@]}" -i "$1" >"$scratch/dpkg" 2>&1 || fail "dpkg -i $(basename "$1"): $(cat "$scratch/dpkg")"
}

dpkg_i "$dynamic_deb"
expect "board-tools installed" "board-tools:armel;" "$(installed)"
expect "units enabled on install" "$units_enabled" "$(enabled)"
[ -f "$root/etc/default/board-tools" ] || fail "board-tools installed no /etc/default/board-tools"
mkdir -p "$root/etc/default"
echo "BOARD_STANDBY_MINUTES=12" >>"$root/etc/default/board-tools"
edited=$(cat "$root/etc/default/board-tools")

# installed | package that takes its place | what dpkg then lists
while IFS='|' read -r deb wanted; do
    dpkg_i "$deb"
    expect "after $(basename "$deb")" "$wanted" "$(installed)"
    expect "the edited settings after $(basename "$deb")" "$edited" "$(cat "$root/etc/default/board-tools")"
    expect "units enabled after $(basename "$deb")" "$units_enabled" "$(enabled)"
    [ -x "$hook" ] || fail "no shutdown hook after $(basename "$deb")"
done <<TABLE
$static_deb|board-tools-static:armel;
$dynamic_deb|board-tools:armel;
TABLE

"${dpkg_root[@]}" -r board-tools >"$scratch/dpkg" 2>&1
[ -e "$hook" ] && fail "dpkg -r left the shutdown hook"
[ -e "$root/lib/systemd/system/board-clock.service" ] && fail "dpkg -r left the clock unit"
expect "the settings after dpkg -r" "$edited" "$(cat "$root/etc/default/board-tools")"
# A package that was replaced is purged too, as apt would.
"${dpkg_root[@]}" --purge board-tools board-tools-static >/dev/null
expect "what dpkg knows after the purge" "" "$(known)"
expect "files left after the purge" "$empty" "$(files)"

if [ "$failures" -gt 0 ]; then
    echo "$failures switch failure(s)"
    exit 1
fi
echo "switching builds: both ways, settings and units kept; nothing left after a purge"
