# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Shared by the checks on the Debian board, which source it with board_vm
# and image set: a scratch folder of the check's own, and the runs of the
# board in it and what they left.

# needs COMMAND...: the check skips where one of them is not installed.
needs() {
    local needed
    for needed in qemu-system-arm "$@"; do
        command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
    done
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "${BASH_SOURCE[0]}")/../check_lib.sh"

# What boot() runs its board under: see run_ahead.
ahead=()
# The first run and the boots from its disk are one chain that the suite
# waits for, and the boots' checks of their units want a board that is fed:
# where this user may raise their priority (root), they run ahead of the
# other tests, which then fill the processors around them; mildly, so that
# the others' boards still come up within their limits (at -10 one did not,
# in 300 s, on 2 cores).
run_ahead() {
    [ "$(nice -n -5 nice 2>/dev/null)" -lt "$(nice)" ] 2>/dev/null && ahead=(nice -n -5)
    return 0
}

# boot NAME [OPTION...] [TOOL [ARG...]]: one run of the Debian board, on the
# disk NAME.disk (booted when it is there, else the saved board resumed on a
# copy of its disk made there), with its own state file and console; its
# output in NAME.out and NAME.err, its status in NAME.status.
boot() {
    local name=$1 started=$SECONDS
    shift
    local status=0
    "${ahead[@]}" "$board_vm" --debian --image "$image" --disk "$scratch/$name.disk" --state "$scratch/$name.state" \
        --console "$scratch/$name.console" "$@" </dev/null >"$scratch/$name.out" 2>"$scratch/$name.err" ||
        status=$?
    echo "$status" >"$scratch/$name.status"
    echo "boot $name: $((SECONDS - started)) s, exit status $status"
}
# from_first_run DISK NAME...: each NAME.disk a copy of DISK, the disk that
# the first run (packages_check.sh) left; without it the check fails.
from_first_run() {
    local disk=$1 name
    shift
    [ -f "$disk" ] || { echo "FAIL: no disk of the first run at $disk"; exit 1; }
    for name in "$@"; do
        cp --sparse=always "$disk" "$scratch/$name.disk"
    done
}
# The lines of NAME.out under "== SECTION", up to the next section; with an
# empty SECTION, those before the first.
section() {
    awk -v want="== $2" 'BEGIN {on = (want == "== ")} /^== / {on = ($0 == want); next} on' "$scratch/$1.out"
}
clean() { # disk: whether its filesystem was left clean
    if dumpe2fs -h "$1" 2>/dev/null | grep -q '^Filesystem features:.*needs_recovery'; then
        echo dirty
    else
        echo clean
    fi
}
stop_line() { # console: the driver's line for a stop, without its time and pid
    sed -n 's/.*\(egiga0: stop requested by pid\) [0-9][0-9]*.*/\1/p' "$1" | head -n 1
}
said() { # NAME: what board-vm itself said last (systemctl without D-Bus complains first)
    grep '^board-vm: ' "$scratch/$1.err" | tail -n 1
}
# The end of a check: with failures, the standard error of each run NAME,
# then status 1; else WHAT.
finish() { # what name...
    local what=$1 name
    shift
    if [ "$failures" -gt 0 ]; then
        for name in "$@"; do
            [ -s "$scratch/$name.err" ] && { echo "--- $name: standard error"; cat "$scratch/$name.err"; }
        done
        echo "$failures Debian board failure(s)"
        exit 1
    fi
    echo "$what"
}

# On the board: what a unit's programs wrote to the journal in its last
# run, once there.
said_on_board=$(cat <<'SCRIPT'
said() {
    invocation=$(systemctl show -p InvocationID --value "$1")
    for _ in $(seq 50); do
        lines=$(journalctl -o cat "_SYSTEMD_INVOCATION_ID=$invocation")
        [ -n "$lines" ] && break
        sleep 0.1
    done
    printf '%s\n' "$lines" | paste -sd ';'
}
SCRIPT
)
# What the clock unit says after a failure.
left=': the system clock is left as it is'
