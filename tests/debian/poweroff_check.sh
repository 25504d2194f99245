#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# poweroff on the Debian board, booted from a copy of the disk that the
# first run left (packages_check.sh), whose package's shutdown hook sends the
# stop.
# usage: poweroff_check.sh BOARD_VM IMAGE_FOLDER DISK
set -euo pipefail
board_vm=$1 image=$2 disk=$3
. "$(dirname "$0")/board_lib.sh"
needs dumpe2fs
from_first_run "$disk" poweroff
run_ahead

# poweroff: the hook sends the stop once the filesystems are read-only; the
# board's power goes (exit status 120) and the filesystem is clean. The board
# keeps what it held, though its agent is long gone: the state the standby
# unit set, and the log of the boot's requests (the clock, the standby) up to
# the stop.
boot poweroff --log "$scratch/poweroff.log" systemctl poweroff
expect "poweroff" "120||egiga0: stop requested by pid|clean" \
    "$(cat "$scratch/poweroff.status")|$(said poweroff)|$(stop_line "$scratch/poweroff.console")|$(clean "$scratch/poweroff.disk")"
expect "the state after poweroff" "standby_timeout=12
served_requests=3" "$("$board_vm" --state "$scratch/poweroff.state" --show | grep -E '^(standby_timeout|served_requests)=')"
expect "the log of poweroff: request and result" "0x89f3 0
0x89f0 0
0x89f9 halt" "$(sed -n 's/.* request=\(0x[0-9a-f]*\) .* result=\([^ ]*\).*/\1 \2/p' "$scratch/poweroff.log")"

finish "the Debian board: poweroff, its state and log kept" poweroff
