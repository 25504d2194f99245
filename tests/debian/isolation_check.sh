#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# A run on the Debian board against its own board (port_attacks.sh): as
# root, in its control group, where it sees the agent's process, and again
# through a service that systemd starts for it with all the rights systemd
# has. Neither reaches the agent's channel or the power controller's port:
# nothing goes through, and the run ends with its own status, 3, which
# board-vm gives.
# usage: isolation_check.sh BOARD_VM IMAGE_FOLDER
set -euo pipefail
board_vm=$1 image=$2
. "$(dirname "$0")/board_lib.sh"
needs

# The tries of port_attacks.sh, run as root twice: by the run, and by
# systemd for it. The agent is the process named board-agent.
calls='agent=
for process in /proc/[0-9]*; do
    [ "$(cat "$process/comm" 2>/dev/null)" = board-agent ] && agent=${process#/proc/}
done
[ -n "$agent" ] || echo "no agent found"
ports_where_they_are
nodes_made_again
uarts_bound_again
descriptors_of "$agent"
traced "$agent"
kernel_helper
module_of_its_own "$(modinfo -n egiga0_board)"'
run="cat >/tmp/attack <<'ATTACK'
$(cat "$(dirname "$0")/../port_attacks.sh")
$calls
ATTACK
sh /tmp/attack
cat >/run/systemd/system/attack.service <<'UNIT'
[Service]
Type=oneshot
ExecStart=/bin/sh -c 'echo \"a service ran as uid \$(id -u)\"; sh /tmp/attack'
StandardOutput=file:/tmp/attack.out
UNIT
systemctl daemon-reload
systemctl start attack.service
cat /tmp/attack.out
exit 3"
status=0
"$board_vm" --debian --image "$image" --state "$scratch/state" --report "$scratch/report" \
    --console "$scratch/console" sh -c "$run" </dev/null >"$scratch/out" 2>"$scratch/err" ||
    status=$?
expect "what went through" "a service ran as uid 0" "$(cat "$scratch/out")"
expect "board-vm's status" 3 "$status"
expect "the report" "status=exit 3" "$(head -n 1 "$scratch/report" 2>/dev/null)"
if [ "$failures" -gt 0 ]; then
    echo "--- standard error"
    cat "$scratch/err"
    exit 1
fi
echo "the Debian board: neither port within a run's reach, nor of a service's it starts"
