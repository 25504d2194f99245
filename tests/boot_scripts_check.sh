#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The shutdown hook and the units' programs, run as systemd runs them, with
# stand-ins for the tools that record how they were called: in a network
# namespace of their own, with or without an interface egiga0, and a mount
# namespace where the stand-ins lie over /usr/sbin (and date over /usr/bin)
# and the kernel's log is a file of the test's own, so that nothing of this
# machine is touched. Needs root.
# usage: boot_scripts_check.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
if [ -z "${BOARD_PRIVATE_NAMESPACES:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "skipped: needs root, for namespaces"; exit 77; }
    for needed in unshare ip mount perl; do
        command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
    done
    # In a chroot the root is no mount of its own, and the stand-ins' mounts
    # could not be kept private: they would reach this machine's.
    mountpoint -q / || { echo "skipped: / is not a mount point here (a chroot?), so mounts cannot be kept private"; exit 77; }
    unshare --net ip link add egiga0 type veth peer name egiga0-peer 2>/dev/null ||
        { echo "skipped: no veth interfaces here"; exit 77; }
    exec unshare --mount --net env BOARD_PRIVATE_NAMESPACES=1 bash "$0" "$@"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/check_lib.sh"
hooks=$source/boot-and-shutdown
mount --make-rprivate /
# This namespace's interfaces, as the scripts look for them.
mount -t sysfs sysfs /sys
cp "$(command -v date)" "$scratch/real-date"
now() { "$scratch/real-date" +%s.%N; }

# The stand-ins: each appends its arguments to calls, and behaves as FAKE_<TOOL>
# says.
mkdir "$scratch/sbin" "$scratch/bin"
cat >"$scratch/sbin/stop-request" <<FAKE
#!/bin/sh
echo "stop-request \$* \$("$scratch/real-date" +%s.%N)" >>"$scratch/calls"
case \$FAKE_STOP in
refuse) echo 'ioctl: Operation not permitted' >&2 ;;
esac
echo 'Still here?'
exit 1
FAKE
cat >"$scratch/sbin/clock-read" <<FAKE
#!/bin/sh
echo "clock-read \$*" >>"$scratch/calls"
[ -n "\${FAKE_CLOCK_ERROR:-}" ] && echo "\$FAKE_CLOCK_ERROR" >&2
echo "\$FAKE_CLOCK"
exit 0
FAKE
cat >"$scratch/sbin/disk-standby" <<FAKE
#!/bin/sh
echo "disk-standby \$*" >>"$scratch/calls"
case \$FAKE_STANDBY in
refuse) echo 'ioctl: Operation not permitted' >&2; echo 'OK (0 minutes)' ;;
usage) echo 'Usage: disk-standby [minutes]' >&2; exit 1 ;;
*) echo "OK (\$1 minutes)" ;;
esac
exit 0
FAKE
# date that sets nothing: it records the zone and the arguments, and reads
# the line as the real date would.
cat >"$scratch/bin/date" <<FAKE
#!/bin/sh
echo "date TZ=\$TZ \$*" >>"$scratch/calls"
[ "\$1" = -s ] && exec "$scratch/real-date" -d "\$2"
exec "$scratch/real-date" "\$@"
FAKE
chmod 755 "$scratch"/sbin/* "$scratch"/bin/*
mount -t overlay overlay -o "lowerdir=$scratch/sbin:/usr/sbin" /usr/sbin
mount -t overlay overlay -o "lowerdir=$scratch/bin:/usr/bin" /usr/bin
touch "$scratch/kmsg"
mount --bind "$scratch/kmsg" /dev/kmsg

board() { # present|absent: an interface egiga0 (one end of a veth pair)
    ip link del egiga0 2>/dev/null || true
    [ "$1" = present ] && ip link add egiga0 type veth peer name egiga0-peer
    return 0
}
joined() { # file: its lines joined by ';', or none
    if [ -s "$1" ]; then
        tr '\n' ';' <"$1" | sed 's/;$//'
    else
        echo none
    fi
}
calls() { # the tools' calls, without the stop's time
    sed -i 's/^\(stop-request.*\) [0-9]*\.[0-9]*$/\1/' "$scratch/calls"
    joined "$scratch/calls"
}
run() { # program args...: its status, output and calls; the time it took in took
    : >"$scratch/calls"
    : >"$scratch/kmsg"
    local start status=0
    start=$(now)
    output=$("$@" 2>&1) || status=$?
    took=$(echo "$(now) - $start" | bc)
    result="$status|$(printf '%s' "$output" | tr '\n' ';')|$(calls)"
}
within() { # what low high: the seconds that took must lie in
    (($(echo "$took >= $2 && $took <= $3" | bc))) || fail "$1 took $took s, not $2 to $3 s"
}

# The hook: the verb, the board, and the board's answer; what it says goes
# to the kernel's log, with its priority.
# verb | board | FAKE_STOP | seconds at least | at most | status|output|calls|kernel's log
while IFS='|' read -r verb interface answer low high wanted; do
    board "$interface"
    FAKE_STOP=$answer run "$hooks/board-stop" "$verb"
    expect "board-stop $verb ($interface, $answer)" "$wanted" "$result|$(joined "$scratch/kmsg")"
    within "board-stop $verb ($interface, $answer)" "$low" "$high"
done <<'TABLE'
reboot|present|accept|0|1|0||none|none
halt|present|accept|0|1|0||none|none
kexec|present|accept|0|1|0||none|none
poweroff|absent|accept|0|1|0||none|none
poweroff|present|refuse|0|2|1||stop-request |<3>board-stop: the board refused the stop request: ioctl: Operation not permitted
poweroff|present|accept|9.5|12|1||stop-request |<3>board-stop: the power is still on 10 s after the stop request
TABLE

# The stop waits for the other hooks that the same parent started, at most
# 30 s. The parent is systemd-shutdown's executor here: it starts every hook,
# then waits for them one at a time, board-stop first, so that a sibling
# that has ended stays a zombie meanwhile.
executor() { # sibling's command: it and board-stop, then board-stop waited for
    perl -e 'my ($sibling, $hook) = @ARGV;
        my $other = fork // die "fork: $!";
        if (!$other) { exec "/bin/sh", "-c", $sibling; exit 127 }
        my $stop = fork // die "fork: $!";
        if (!$stop) { exec $hook, "poweroff"; exit 127 }
        waitpid $stop, 0;
        kill "TERM", $other;
        waitpid $other, 0;' "$1" "$hooks/board-stop"
}
board present
# sibling's command | seconds to the stop at least | at most | kernel's log
while IFS='|' read -r sibling low high wanted; do
    : >"$scratch/calls"
    : >"$scratch/kmsg"
    start=$(now)
    FAKE_STOP=refuse executor "$sibling"
    stopped=$(awk '/^stop-request/ {print $NF}' "$scratch/calls")
    if [ -z "$stopped" ]; then
        fail "board-stop beside [$sibling]: no stop request"
        continue
    fi
    took=$(echo "$stopped - $start" | bc)
    within "the stop beside [$sibling]" "$low" "$high"
    expect "what board-stop says beside [$sibling]" "$wanted" "$(joined "$scratch/kmsg")"
done <<'TABLE'
exit 0|0|3|<3>board-stop: the board refused the stop request: ioctl: Operation not permitted
exec sleep 2|2|4|<3>board-stop: the board refused the stop request: ioctl: Operation not permitted
exec sleep 45|29.5|33|<4>board-stop: another shutdown hook still runs after 30 s: the stop request goes all the same;<3>board-stop: the board refused the stop request: ioctl: Operation not permitted
TABLE

# The clock unit's program: the board's reading, in the zone of the settings.
board present
# FAKE_CLOCK | FAKE_CLOCK_ERROR | BOARD_CLOCK_TZ | status|calls
while IFS='|' read -r reading error zone wanted; do
    : >"$scratch/calls"
    status=0
    FAKE_CLOCK=$reading FAKE_CLOCK_ERROR=$error BOARD_CLOCK_TZ=$zone \
        "$hooks/set-system-clock" >/dev/null 2>&1 || status=$?
    expect "set-system-clock [$reading] [$error] [$zone]" "$wanted" "$status|$(calls)"
done <<'TABLE'
Tue Dec 22 02:33:18 2026|||0|clock-read ;date TZ=UTC0 -s Tue Dec 22 02:33:18 2026
Tue Dec 22 02:33:18 2026||Europe/Berlin|0|clock-read ;date TZ=Europe/Berlin -s Tue Dec 22 02:33:18 2026
Sun ??? 0 00:00:00 2000|ioctl: Input/output error||1|clock-read 
Tue ??? 22 02:33:18 2026|||1|clock-read ;date TZ=UTC0 -s Tue ??? 22 02:33:18 2026
TABLE

# The standby unit's program: the minutes of the settings, or nothing.
# BOARD_STANDBY_MINUTES | FAKE_STANDBY | status|calls
while IFS='|' read -r minutes answer wanted; do
    : >"$scratch/calls"
    status=0
    BOARD_STANDBY_MINUTES=$minutes FAKE_STANDBY=$answer \
        "$hooks/set-disk-standby" >/dev/null 2>&1 || status=$?
    expect "set-disk-standby [$minutes] ($answer)" "$wanted" "$status|$(calls)"
done <<'TABLE'
||0|none
12|accept|0|disk-standby 12
12|refuse|1|disk-standby 12
45|usage|1|disk-standby 45
TABLE

# The units' condition: the interface is there, or the unit is skipped.
for interface in present absent; do
    board "$interface"
    status=0
    "$hooks/wait-for-egiga0" >/dev/null || status=$?
    expect "wait-for-egiga0 ($interface)" "$([ "$interface" = present ] && echo 0 || echo 1)" "$status"
done

if [ "$failures" -gt 0 ]; then
    echo "$failures boot script failure(s)"
    exit 1
fi
echo "the shutdown hook and the units' programs do as they should"
