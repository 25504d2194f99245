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
for needed in hyperfine python3 qemu-system-arm; do
    command -v "$needed" >/dev/null || { echo "bench: $needed is not installed" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_STATE_HOME=$scratch/state

timed() { # name runs command...: "name | median | min | max" in seconds
    local name=$1 count=$2
    shift 2
    hyperfine --runs "$count" --warmup 1 -N --export-json "$scratch/time.json" "$*" >/dev/null 2>&1
    python3 -c 'import json,sys
r = json.load(open(sys.argv[1]))["results"][0]
print("| %s | %.2f | %.2f | %.2f |" % (sys.argv[2], r["median"], r["min"], r["max"]))' \
        "$scratch/time.json" "$name"
}

printf '| board-vm --debian | median s | min s | max s |\n|---|---|---|---|\n'
timed "true, resumed" "$runs" "$board_vm" --debian --image "$image" true
timed "the copy of the saved disk" "$runs" cp --sparse=always "$image/debian-saved.img" "$scratch/disk"
timed "true, booted (--boot)" 3 "$board_vm" --debian --boot --image "$image" true
printf '\n| the saved board | bytes | on disk |\n|---|---|---|\n'
for file in debian-saved.state debian-saved.img debian.img; do
    printf '| %s | %s | %s |\n' "$file" "$(stat -c %s "$image/$file")" "$(du -h "$image/$file" | cut -f1)"
done
