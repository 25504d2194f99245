#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# A test binary run where no build describes itself (no board-target.txt in
# its working folder, or in the folder BOARD_TARGET_DIR names) refuses to
# run, saying so, rather than test another build: a failure, not a skip.
set -u
binary=$1
. "$(dirname "$0")/../check_lib.sh"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

refused() { # what, then the environment's changes
    local what=$1 status
    shift
    (cd "$folder" && env -u BOARD_TARGET_DIR "$@" "$binary" --gtest_list_tests \
        >"$folder/out" 2>"$folder/err")
    status=$?
    [ "$status" -ne 0 ] && [ "$status" -ne 77 ] || fail "$what: ended with $status"
    grep -q "no board-target.txt in $folder" "$folder/err" ||
        fail "$what: said [$(cat "$folder/err")]"
    # gtest_main's greeting aside, nothing: a case is listed indented.
    grep -q '^  ' "$folder/out" && fail "$what: listed [$(grep -m 3 '^  ' "$folder/out")]"
    return 0
}
refused "run from a folder of no build"
refused "BOARD_TARGET_DIR naming a folder of no build" BOARD_TARGET_DIR="$folder"

[ "$failures" -eq 0 ] || exit 1
echo "refused twice, as it should"
