#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The Debian board's start: `board-vm --debian true` resumed from the saved
# board against the same run booted (--boot), in wall time (hyperfine: the
# median, the lowest and the highest of RUNS runs), with the copy of the
# saved disk that each resume makes timed apart, and the saved board's sizes
# on disk.
# usage: bench/debian_board.sh [HOST_BUILD_DIR [RUNS]]
set -euo pipefail
host=${1:-build/default}
runs=${2:-10}
board_vm=$host/bin/board-vm image=$host/lib/board-vm
. "$(dirname "$0")/bench_lib.sh"
needs hyperfine python3 qemu-system-arm
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_STATE_HOME=$scratch/state

printf '| board-vm --debian | median s | min s | max s |\n|---|---|---|---|\n'
timed "true, resumed" "$runs" "$board_vm --debian --image $image true" -N
timed "the copy of the saved disk" "$runs" "cp --sparse=always $image/debian-saved.img $scratch/disk" -N
timed "true, booted (--boot)" 3 "$board_vm --debian --boot --image $image true" -N
printf '\n| the saved board | bytes | on disk |\n|---|---|---|\n'
for file in debian-saved.state debian-saved.img debian.img; do
    printf '| %s | %s | %s |\n' "$file" "$(stat -c %s "$image/$file")" "$(du -h "$image/$file" | cut -f1)"
done
