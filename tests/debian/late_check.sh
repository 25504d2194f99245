#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The units of the package on the Debian board, booted from a copy of the
# disk that the first run left (packages_check.sh), without egiga0 and when
# it appears.
# usage: late_check.sh BOARD_VM IMAGE_FOLDER DISK
set -euo pipefail
board_vm=$1 image=$2 disk=$3
. "$(dirname "$0")/board_lib.sh"
needs
from_first_run "$disk" late
run_ahead

# Without egiga0 the units are skipped at once, by systemd's own condition;
# when it appears, as with a driver that udev loads, they start. The driver
# is left as the run found it, unloaded.
late_boot=$said_on_board$(cat <<'SCRIPT'

echo "== without egiga0"
systemctl restart board-clock.service board-standby.service
for unit in board-clock.service board-standby.service; do
    echo "$unit: $(systemctl show -p ActiveState -p ConditionResult --value "$unit" | paste -sd ' ')"
done
echo "== egiga0 appears"
date -s '2030-01-01 00:00:00' >/dev/null
insmod "/lib/modules/$(uname -r)/extra/egiga0_board.ko"
for _ in $(seq 100); do
    # is-active of two units is true when either is: each is asked apart.
    systemctl is-active --quiet board-clock.service &&
        systemctl is-active --quiet board-standby.service && break
    sleep 0.2
done
systemctl is-active board-clock.service board-standby.service
said board-clock.service | sed 's/[0-9][0-9]:[0-9][0-9]:[0-9][0-9]/HH:MM:SS/g'
said board-standby.service
rmmod egiga0_board
# What the units went through, for the standard error that a failure shows.
journalctl -b -o short-monotonic --no-pager -u board-clock.service -u board-standby.service >&2
SCRIPT
)
boot late --no-driver sh -c "$late_boot"
expect "the units without egiga0" "0|board-clock.service: inactive no
board-standby.service: inactive no" "$(cat "$scratch/late.status")|$(section late "without egiga0")"
expect "the units when egiga0 appears" "active
active
the system clock is set to 2030-01-01 HH:MM:SS UTC from the board's clock, which reads Tue Jan 1 HH:MM:SS 2030 in UTC0
OK (12 minutes)" "$(section late "egiga0 appears")"

finish "the Debian board: the units without egiga0 and when it appears" late
