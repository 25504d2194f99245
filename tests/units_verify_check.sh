#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# systemd-analyze verify passes the package's units in a tree that holds the
# package unpacked beside this machine's systemd units: their directives,
# the targets they name, the programs they run (from the package), and the
# pages of their Documentation= (from the package too).
# usage: units_verify_check.sh PACKAGE.deb
set -euo pipefail
deb=$1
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
