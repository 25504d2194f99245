#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# piuparts' installation and purge test of packages, each alone,
# in a Debian 12 chroot that piuparts makes from the archive: installed with
# what it depends on, removed and purged, nothing may be left behind. The
# chroot's tarball is kept in the cache and made again after a week.
# usage: piuparts_check.sh PACKAGE...
set -euo pipefail
[ "$(id -u)" = 0 ] || { echo "skipped: piuparts needs root"; exit 77; }
for needed in piuparts debootstrap flock; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/../check_lib.sh"

cache=${XDG_CACHE_HOME:-$HOME/.cache}/board-tools
base=$cache/piuparts-bookworm.tar.gz
mkdir -p "$cache"
exec 9>"$base.lock"
flock 9
keep=()
if [ -f "$base" ] && [ -n "$(find "$base" -mtime -7)" ]; then
    keep=(--basetgz="$base")
else
    rm -f "$base"
    keep=(--save="$base")
fi

for deb in "$@"; do
    package=$(dpkg-deb -f "$deb" Package)
    if piuparts --distribution=bookworm "${keep[@]}" --log-file="$scratch/$package.log" \
        "$deb" >/dev/null 2>&1; then
        echo "piuparts: $package passes ($(grep -c . "$scratch/$package.log") lines of log)"
    else
        grep -E 'ERROR|FAIL' "$scratch/$package.log" | head -n 40
        fail "piuparts: $package"
    fi
    # The chroot made by the first run serves the second.
    [ -f "$base" ] && keep=(--basetgz="$base")
done
flock -u 9

if [ "$failures" -gt 0 ]; then
    echo "$failures piuparts failure(s)"
    exit 1
fi
echo "piuparts: the host's packages install and purge cleanly"
