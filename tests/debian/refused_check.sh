#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The package's clock unit and shutdown hook on the Debian board, booted
# from a copy of the disk that the first run left (packages_check.sh), with
# a board that refuses the clock and the stop.
# usage: refused_check.sh BOARD_VM IMAGE_FOLDER DISK
set -euo pipefail
board_vm=$1 image=$2 disk=$3
. "$(dirname "$0")/board_lib.sh"
needs dumpe2fs
from_first_run "$disk" refused
run_ahead

# A refused read leaves the system clock as it was, and fails the unit; a
# refused stop at poweroff, beside other shutdown hooks that have ended,
# comes at once and says so on the console, and the board halts.
hooks=""
for n in 1 2 3 4 5 6 7 8; do
    hooks="$hooks
printf '#!/bin/sh\necho \"<5>hook-$n: ran\" >/dev/kmsg\n' >/lib/systemd/system-shutdown/hook-$n
chmod 755 /lib/systemd/system-shutdown/hook-$n"
done
boot refused --set clock_year=31 --refuse clock=EIO --refuse command=EPERM \
    sh -c "$said_on_board"'
date -u +%Y; systemctl is-failed board-clock.service; said board-clock.service
'"$hooks"'
systemctl poweroff'
expect "the clock unit's refused read" "125|$(date -u +%Y)
failed
the board's clock could not be read (ioctl: Input/output error)$left" \
    "$(cat "$scratch/refused.status")|$(cat "$scratch/refused.out")"
console_time() { # console pattern: the kernel's time of the last line that matches
    tr -d '\r' <"$1" | sed -e 's/\x1b\[[0-9;]*[A-Za-z]//g' -n -e "s#^\[ *\([0-9.]*\)\] $2#\1#p" | tail -n 1
}
console_tail=$(tr -d '\r' <"$scratch/refused.console" | tail -n 30)
[ -n "$(console_time "$scratch/refused.console" 'board-stop: the board refused the stop request: ioctl: Operation not permitted$')" ] ||
    fail "the refused stop is not on the console: $console_tail"
hooks_ran=$(console_time "$scratch/refused.console" 'hook-[0-9]: ran$')
stop_ended=$(console_time "$scratch/refused.console" '(sd-executor)\[[0-9]*\]: .*/board-stop failed with exit status 1\.$')
if [ -z "$hooks_ran" ] || [ -z "$stop_ended" ]; then
    fail "the refused stop's console has no hook's line, or board-stop did not end: $console_tail"
else
    awk -v ran="$hooks_ran" -v ended="$stop_ended" 'BEGIN { exit !(ended - ran < 10) }' ||
        fail "the other hooks ended $hooks_ran s after boot, board-stop $stop_ended s: it waited for ended ones"
fi
expect "the refused stop's filesystem" clean "$(clean "$scratch/refused.disk")"

finish "the Debian board: a refused clock, and a refused stop at poweroff beside other hooks" refused
