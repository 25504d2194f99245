#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# systemd-analyze verify passes the package's units in a tree that holds the
# package unpacked beside this machine's systemd units: their directives,
# the targets they name, the programs they run (from the package), and the
# pages of their Documentation= (from the package too). systemd-analyze
# security rates each unit's sandboxing as board-tools(5) gives it.
# usage: units_verify_check.sh PACKAGE.deb MANUAL_PAGE
set -euo pipefail
deb=$1 page=$2
for needed in systemd-analyze dpkg-deb man; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
systemd_units=""
for folder in /usr/lib/systemd/system /lib/systemd/system; do
    [ -f "$folder/sysinit.target" ] && { systemd_units=$folder; break; }
done
[ -n "$systemd_units" ] || { echo "skipped: no systemd units on this machine"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/../check_lib.sh"
root=$scratch/root

dpkg-deb -x "$deb" "$root"
units=$(cd "$root/lib/systemd/system" && ls ./*.service | sed 's|^\./||')
[ -n "$units" ] || { echo "FAIL: no units in $deb"; exit 1; }
cp -a --no-clobber "$systemd_units/." "$root/lib/systemd/system/"
# shellcheck disable=SC2086
systemd-analyze verify --root="$root" --man=no $units
# shellcheck disable=SC2086
MANPATH=$root/usr/share/man systemd-analyze verify --root="$root" $units
echo "verified:" $units

# The page gives each unit's overall exposure as systemd-analyze security
# prints it, on a line of its own: ".B board-clock.service 2.2".
for unit in $units; do
    rating=$(systemd-analyze security --offline=yes --root="$root" "$unit" |
        sed -n "s/^→ Overall exposure level for $unit: \([0-9.]*\) .*/\1/p")
    expect "$unit's exposure, as board-tools(5) gives it" \
        "$(sed -n "s/^\.B $unit \([0-9.]*\)\$/\1/p" "$page")" "$rating"
done
if [ "$failures" -gt 0 ]; then
    echo "$failures unit failure(s)"
    exit 1
fi
echo "rated as board-tools(5) says:" $units
