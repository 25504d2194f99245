#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The shutdown of the Debian board resumed from the saved board, each run on
# a copy of its disk kept for the run, which the shutdown stops as it stops
# a booted one: a slow poweroff, a hand-run stop, reboot and halt. dumpe2fs
# reads each disk afterwards (a journal that needs recovery is a filesystem
# left as by a power cut).
# usage: shutdown_check.sh BOARD_VM IMAGE_FOLDER
set -euo pipefail
board_vm=$1 image=$2
. "$(dirname "$0")/board_lib.sh"
needs dumpe2fs

# A shutdown that takes longer than the board may be silent, here for a
# service that stops slowly: the agent, which the shutdown ends first, says
# that it goes, and the power still goes once the hook sends the stop.
boot slow sh -c 'printf "[Service]\nExecStart=/bin/sleep infinity\nExecStop=/bin/sleep 20\n" \
    >/run/systemd/system/slow-stop.service && systemctl daemon-reload &&
    systemctl start slow-stop.service && systemctl poweroff'
expect "a slow poweroff" "120||egiga0: stop requested by pid" \
    "$(cat "$scratch/slow.status")|$(said slow)|$(stop_line "$scratch/slow.console")"
# stop-request run by hand cuts the power of the running system.
boot stopped stop-request
expect "a hand-run stop" "120||egiga0: stop requested by pid|dirty" \
    "$(cat "$scratch/stopped.status")|$(cat "$scratch/stopped.out")|$(stop_line "$scratch/stopped.console")|$(clean "$scratch/stopped.disk")"
# reboot and halt leave the power on: no stop, and the board says it ended.
boot restarted systemctl reboot
expect "reboot" "125|board-vm: the board restarted during the run; its power is cut||clean" \
    "$(cat "$scratch/restarted.status")|$(said restarted)|$(stop_line "$scratch/restarted.console")|$(clean "$scratch/restarted.disk")"
boot halted systemctl halt
expect "halt" "125|board-vm: the board halted during the run; its power is cut||clean" \
    "$(cat "$scratch/halted.status")|$(said halted)|$(stop_line "$scratch/halted.console")|$(clean "$scratch/halted.disk")"

finish "the Debian board resumed: poweroff (also slow), stop, reboot and halt" slow stopped restarted halted
