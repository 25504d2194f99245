#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The packages' maintainer scripts are what debhelper's dh_installsystemd
# --no-stop-on-upgrade writes for the units that the packages install, line
# for line (comment lines at the left margin aside: ours carry a header,
# debhelper's its markers), so the units are enabled, started, stopped and
# forgotten by Debian's helpers, and systemd reloaded after an install and a
# removal; an upgrade leaves a unit that ran as it is, rather than stop it or
# run it again (which would set the clock of a running system again).
# usage: maintainer_scripts_check.sh SOURCE_DIR
set -euo pipefail
source=$1
command -v dh_installsystemd >/dev/null || { echo "skipped: debhelper is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/../check_lib.sh"

# A source package whose only content is the units.
mkdir -p "$scratch/debian/board-tools/lib/systemd/system"
cp "$source"/boot-and-shutdown/*.service "$scratch/debian/board-tools/lib/systemd/system/"
printf 'Source: board-tools\nBuild-Depends: debhelper-compat (= 13)\n\nPackage: board-tools\nArchitecture: any\nDescription: units\n' \
    >"$scratch/debian/control"
cp "$source/cmake/debian/changelog" "$scratch/debian/changelog"
(cd "$scratch" && dh_installsystemd -pboard-tools --no-stop-on-upgrade && dh_installdeb -pboard-tools) >/dev/null

code() { # script: its lines, without the comments at the left margin
    grep -v '^#' "$1" || true
}
for script in preinst postinst prerm postrm; do
    ours=$source/cmake/debian/$script theirs=$scratch/debian/board-tools/DEBIAN/$script
    if [ -f "$theirs" ]; then
        [ -f "$ours" ] || { fail "no $script, where debhelper writes one"; continue; }
        expect "$script" "$(code "$theirs")" "$(code "$ours")"
        [ -x "$ours" ] || fail "$script is not executable"
    else
        [ -f "$ours" ] && fail "$script, where debhelper writes none"
    fi
done

if [ "$failures" -gt 0 ]; then
    echo "$failures maintainer script failure(s)"
    exit 1
fi
echo "maintainer scripts: as dh_installsystemd writes them"
