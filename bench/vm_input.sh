#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Standard input on the emulated board, whose agent takes it over a serial
# port: a run alone, a run that ends while endless input comes (`head -n 1`
# of `yes`), and 1 MB taken whole (`wc -c`), on one board-vm server, in wall
# time (hyperfine: the median, the lowest and the highest of RUNS runs).
# usage: bench/vm_input.sh [HOST_BUILD_DIR [RUNS]]
set -euo pipefail
host=${1:-build/default}
runs=${2:-10}
board_vm=$host/bin/board-vm image=$host/lib/board-vm
. "$(dirname "$0")/bench_lib.sh"
needs hyperfine python3 qemu-system-arm
scratch=$(mktemp -d)
export XDG_STATE_HOME=$scratch/state BOARD_VM_SERVER=
socket=$scratch/server.sock
trap '"$board_vm" --server "$socket" --quit >/dev/null 2>&1; rm -rf "$scratch"' EXIT
"$board_vm" --serve "$socket" --image "$image"
head -c 1000000 /dev/zero >"$scratch/megabyte"

printf '| board-vm --server | median s | min s | max s |\n|---|---|---|---|\n'
timed "true" "$runs" "'$board_vm' --server '$socket' true </dev/null"
timed "head -n 1, endless input" "$runs" "yes | '$board_vm' --server '$socket' head -n 1"
timed "wc -c, 1 MB" 3 "'$board_vm' --server '$socket' wc -c <'$scratch/megabyte'"
