#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Makes the packages of each build once, for the checks that read them:
# those of BUILD go to OUTPUT/NAME.
# usage: make_packages.sh OUTPUT NAME=BUILD...
set -euo pipefail
output=$1
shift
command -v cpack >/dev/null || { echo "skipped: cpack is not installed"; exit 77; }
for item in "$@"; do
    name=${item%%=*} build=${item#*=}
    rm -rf "${output:?}/$name"
    (cd "$build" && cpack -B "$output/$name" >"$output.$name.log" 2>&1) ||
        { cat "$output.$name.log"; echo "FAIL: cpack in $build"; exit 1; }
    rm -rf "$output/$name/_CPack_Packages"
    (cd "$output/$name" && ls)
done
