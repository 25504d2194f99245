#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The Debian board resumed from the board saved at build time: each run has
# this machine's clock, the state of its state file and its stop mode over
# the channel, and randomness of its own; the boot id is the saved board's,
# fixed by its kernel at boot. --boot boots: a boot id of its own, and the
# state on the kernel's command line.
# usage: resume_check.sh BOARD_VM IMAGE_FOLDER
set -euo pipefail
board_vm=$1 image=$2
. "$(dirname "$0")/board_lib.sh"
needs

# run NAME [OPTION...] TOOL [ARG...]: one run, its output in NAME.out, its
# status in NAME.status; the state file is the one the test set.
run() {
    local name=$1 status=0
    shift
    "$board_vm" --debian --image "$image" --state "$scratch/state" --console "$scratch/$name.console" \
        "$@" </dev/null >"$scratch/$name.out" 2>"$scratch/$name.err" || status=$?
    echo "$status" >"$scratch/$name.status"
}
"$board_vm" --state "$scratch/state" --set celsius=26
ids='cat /proc/sys/kernel/random/boot_id /proc/sys/kernel/random/uuid'

# The clock: this machine's, whatever the saved board's was.
before=$(date +%s)
run clock date +%s
after=$(date +%s)
board_time=$(cat "$scratch/clock.out")
expect "the resumed board's status" 0 "$(cat "$scratch/clock.status")"
[[ $board_time =~ ^[0-9]+$ ]] && ((board_time >= before - 1 && board_time <= after + 1)) ||
    fail "the resumed board's clock reads [$board_time], this machine's from $before to $after"

# The state of the state file, and the stop mode, reach the driver.
run state temperature-read
expect "the state file's temperature on a resumed board" "0|26 C  78 F" \
    "$(cat "$scratch/state.status")|$(cat "$scratch/state.out")"
run returned --stop return stop-request
expect "a stop that returns on a resumed board" "1|Still here?" \
    "$(cat "$scratch/returned.status")|$(cat "$scratch/returned.out")"

# Two resumes: one boot id, the saved board's, and two random UUIDs.
run first sh -c "$ids"
run second sh -c "$ids"
expect "two resumes' status" "0 0" "$(cat "$scratch/first.status") $(cat "$scratch/second.status")"
saved_boot=$(sed -n 1p "$scratch/first.out")
expect "the boot id of two resumes" "$saved_boot" "$(sed -n 1p "$scratch/second.out")"
[ -n "$(sed -n 2p "$scratch/first.out")" ] &&
    [ "$(sed -n 2p "$scratch/first.out")" != "$(sed -n 2p "$scratch/second.out")" ] ||
    fail "two resumes gave the random UUIDs [$(sed -n 2p "$scratch/first.out")] and [$(sed -n 2p "$scratch/second.out")]"

# --boot boots: a boot id of its own, and the state on the kernel's command
# line, which the units at boot read.
run booted --boot sh -c "$ids; grep -o 'egiga0_board.state=[^ ]*celsius=26' /proc/cmdline"
expect "the booted board's status" 0 "$(cat "$scratch/booted.status")"
[ "$(sed -n 1p "$scratch/booted.out")" != "$saved_boot" ] || fail "--boot resumed the saved board"
expect "the booted board's command line" "egiga0_board.state=" \
    "$(sed -n '3s/=.*/=/p' "$scratch/booted.out")"

if [ "$failures" -gt 0 ]; then
    for name in clock state returned first second booted; do
        [ -s "$scratch/$name.err" ] && { echo "--- $name: standard error"; cat "$scratch/$name.err"; }
    done
    echo "$failures failure(s) of the resumed Debian board"
    exit 1
fi
echo "the Debian board resumed: this machine's clock, the state and stop mode, fresh randomness; --boot boots"
