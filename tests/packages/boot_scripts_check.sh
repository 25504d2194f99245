#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The shutdown hook and the units' programs, run as systemd runs them, with
# stand-ins for the tools that record how they were called: in a network
# namespace of their own, with or without an interface egiga0, and a mount
# namespace where the stand-ins lie over /usr/sbin (and date over /usr/bin),
# the settings, the files that the earliest time systemd keeps is read from
# and the kernel's log are the test's own, so that nothing of this machine
# is touched. Needs root.
# usage: boot_scripts_check.sh SOURCE_DIR
set -euo pipefail
source=$(realpath "$1")
if [ -z "${BOARD_PRIVATE_NAMESPACES:-}" ]; then
    [ "$(id -u)" = 0 ] || { echo "skipped: needs root, for namespaces"; exit 77; }
    for needed in unshare ip mount perl; do
        command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
    done
    [ -f /usr/share/zoneinfo/Europe/Berlin ] || { echo "skipped: no zone database (tzdata)"; exit 77; }
    # In a chroot the root is no mount of its own, and the stand-ins' mounts
    # could not be kept private: they would reach this machine's.
    mountpoint -q / || { echo "skipped: / is not a mount point here (a chroot?), so mounts cannot be kept private"; exit 77; }
    unshare --net ip link add egiga0 type veth peer name egiga0-peer 2>/dev/null ||
        { echo "skipped: no veth interfaces here"; exit 77; }
    exec unshare --mount --net env BOARD_PRIVATE_NAMESPACES=1 bash "$0" "$@"
fi

scratch=$(mktemp -d)
trap 'umount -l "$scratch/layers" 2>/dev/null; rm -rf "$scratch"' EXIT
. "$(dirname "$0")/../check_lib.sh"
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
# date that sets nothing: it records what it would set, and prints that as
# the real date would print the time it set, or fails with FAKE_SET_ERROR.
cat >"$scratch/bin/date" <<FAKE
#!/bin/sh
after_s=
for arg do
    shift
    if [ -n "\$after_s" ]; then
        echo "date -s \$arg" >>"$scratch/calls"
        [ -z "\${FAKE_SET_ERROR:-}" ] || { echo "\$FAKE_SET_ERROR" >&2; exit 1; }
    fi
    after_s=
    [ "\$arg" = -s ] && after_s=1 arg=-d
    set -- "\$@" "\$arg"
done
exec "$scratch/real-date" "\$@"
FAKE
chmod 755 "$scratch"/sbin/* "$scratch"/bin/*
mount -t overlay overlay -o "lowerdir=$scratch/sbin:/usr/sbin" /usr/sbin
mount -t overlay overlay -o "lowerdir=$scratch/bin:/usr/bin" /usr/bin
# The settings, the kernel's log, and writable layers over the folders that
# hold the clock's floor: /usr/lib (and /lib, where it is a folder of its
# own) and /var/lib.
mkdir "$scratch/layers"
mount -t tmpfs tmpfs "$scratch/layers"
layered=(/usr/lib /var/lib)
[ -L /lib ] || layered+=(/lib)
for folder in "${layered[@]}"; do
    layer=$scratch/layers/${folder//\//-}
    mkdir -p "$layer/upper" "$layer/work"
    mount -t overlay overlay -o "lowerdir=$folder,upperdir=$layer/upper,workdir=$layer/work" "$folder"
done
mount -t tmpfs tmpfs /etc/default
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
settings() { # line of /etc/default/board-tools, or - for no file
    rm -f /etc/default/board-tools
    [ "$1" = - ] || printf '%s\n' "$1" >/etc/default/board-tools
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

# The clock unit's program: the board's reading, in the zone of the
# settings, set unless it is before the earliest time that systemd keeps,
# here the time systemd was built.
floor() { # times of systemd's build, /usr/lib/clock-epoch and timesyncd's clock (-: none)
    mkdir -p /lib/systemd
    touch -d "$1" /lib/systemd/systemd
    rm -f /usr/lib/clock-epoch /var/lib/systemd/timesync/clock
    [ "$2" = - ] || touch -d "$2" /usr/lib/clock-epoch
    [ "$3" = - ] || { mkdir -p /var/lib/systemd/timesync && touch -d "$3" /var/lib/systemd/timesync/clock; }
}
floor '2026-04-27 19:48:55 UTC' - -
left=': the system clock is left as it is'
zones='no zone of /usr/share/zoneinfo and no POSIX TZ string with an offset (such as UTC0 or CET-1CEST,M3.5.0,M10.5.0/3)'
# FAKE_CLOCK | FAKE_CLOCK_ERROR | BOARD_CLOCK_TZ (-: unset) | status|output|calls
while IFS='|' read -r reading error zone wanted; do
    settings -
    if [ "$zone" = - ]; then
        FAKE_CLOCK=$reading FAKE_CLOCK_ERROR=$error run "$hooks/set-system-clock"
    else
        FAKE_CLOCK=$reading FAKE_CLOCK_ERROR=$error BOARD_CLOCK_TZ=$zone run "$hooks/set-system-clock"
    fi
    expect "set-system-clock [$reading] [$error] [$zone]" "${wanted//@left/$left}" "$result"
done <<TABLE
Tue Dec 22 02:33:18 2026||-|0|the system clock is set to 2026-12-22 02:33:18 UTC from the board's clock, which reads Tue Dec 22 02:33:18 2026 in UTC0|clock-read ;date -s @1797906798
Tue Dec 22 02:33:18 2026|||0|the system clock is set to 2026-12-22 02:33:18 UTC from the board's clock, which reads Tue Dec 22 02:33:18 2026 in UTC0|clock-read ;date -s @1797906798
Tue Dec 22 02:33:18 2026||Europe/Berlin|0|the system clock is set to 2026-12-22 01:33:18 UTC from the board's clock, which reads Tue Dec 22 02:33:18 2026 in Europe/Berlin|clock-read ;date -s @1797903198
Tue Dec 22 02:33:18 2026||CET-1CEST,M3.5.0,M10.5.0/3|0|the system clock is set to 2026-12-22 01:33:18 UTC from the board's clock, which reads Tue Dec 22 02:33:18 2026 in CET-1CEST,M3.5.0,M10.5.0/3|clock-read ;date -s @1797903198
Tue Dec 22 02:33:18 2026||<+0130>-1:30|0|the system clock is set to 2026-12-22 01:03:18 UTC from the board's clock, which reads Tue Dec 22 02:33:18 2026 in <+0130>-1:30|clock-read ;date -s @1797901398
Tue Dec 22 02:33:18 2026||UTC|0|the system clock is set to 2026-12-22 02:33:18 UTC from the board's clock, which reads Tue Dec 22 02:33:18 2026 in UTC|clock-read ;date -s @1797906798
Tue Dec 22 02:33:18 2026||Europe/Berln|1|BOARD_CLOCK_TZ=Europe/Berln is $zones@left|none
Tue Dec 22 02:33:18 2026||Berlin|1|BOARD_CLOCK_TZ=Berlin is $zones@left|none
Tue Dec 22 02:33:18 2026||Europe|1|BOARD_CLOCK_TZ=Europe is $zones@left|none
Tue Dec 22 02:33:18 2026||zone.tab|1|BOARD_CLOCK_TZ=zone.tab is $zones@left|none
Tue Dec 22 02:33:18 2026||../../../etc/localtime|1|BOARD_CLOCK_TZ=../../../etc/localtime is $zones@left|none
Tue Dec 22 02:33:18 2026||CET-1CEST,M3.5.0|1|BOARD_CLOCK_TZ=CET-1CEST,M3.5.0 is $zones@left|none
Tue Dec 22 02:33:18 2026||UTC-25|1|BOARD_CLOCK_TZ=UTC-25 is $zones@left|none
Sun ??? 0 00:00:00 2000|ioctl: Input/output error|-|1|the board's clock could not be read (ioctl: Input/output error)@left|clock-read 
Tue ??? 22 02:33:18 2026||-|1|the board's clock gives no date that date reads (Tue ??? 22 02:33:18 2026)@left|clock-read 
Sat Jan 1 00:00:05 2000||-|1|the board's clock reads 2000-01-01 00:00:05 UTC, before 2026-04-27 19:48:55 UTC (the time systemd was built), the earliest time systemd keeps; its battery may be flat@left|clock-read 
TABLE

# The earliest time systemd keeps: its clock epoch, which /usr/lib/clock-epoch
# sets when it is there, or the later time that systemd-timesyncd saved.
# built | clock-epoch | timesyncd's clock | FAKE_CLOCK | status|output
while IFS='|' read -r built epoch saved reading wanted; do
    settings -
    floor "$built" "$epoch" "$saved"
    FAKE_CLOCK=$reading run "$hooks/set-system-clock"
    expect "set-system-clock [$reading] after [$built] [$epoch] [$saved]" "${wanted//@left/$left}" \
        "${result%|*}"
done <<'TABLE'
2026-04-27 19:48:55 UTC|-|-|Mon Apr 27 19:48:54 2026|1|the board's clock reads 2026-04-27 19:48:54 UTC, before 2026-04-27 19:48:55 UTC (the time systemd was built), the earliest time systemd keeps; its battery may be flat@left
2026-04-27 19:48:55 UTC|-|-|Mon Apr 27 19:48:55 2026|0|the system clock is set to 2026-04-27 19:48:55 UTC from the board's clock, which reads Mon Apr 27 19:48:55 2026 in UTC0
2026-04-27 19:48:55 UTC|2027-01-01 00:00:00 UTC|-|Tue Dec 22 02:33:18 2026|1|the board's clock reads 2026-12-22 02:33:18 UTC, before 2027-01-01 00:00:00 UTC (the time of /usr/lib/clock-epoch), the earliest time systemd keeps; its battery may be flat@left
2026-04-27 19:48:55 UTC|2020-01-01 00:00:00 UTC|-|Wed Jan 1 00:00:00 2025|0|the system clock is set to 2025-01-01 00:00:00 UTC from the board's clock, which reads Wed Jan 1 00:00:00 2025 in UTC0
2026-04-27 19:48:55 UTC|-|2028-06-01 12:00:00 UTC|Fri Jan 1 00:00:00 2027|1|the board's clock reads 2027-01-01 00:00:00 UTC, before 2028-06-01 12:00:00 UTC (the time systemd-timesyncd saved), the earliest time systemd keeps; its battery may be flat@left
2026-04-27 19:48:55 UTC|2020-01-01 00:00:00 UTC|2025-06-01 00:00:00 UTC|Wed Jan 1 00:00:00 2025|1|the board's clock reads 2025-01-01 00:00:00 UTC, before 2025-06-01 00:00:00 UTC (the time systemd-timesyncd saved), the earliest time systemd keeps; its battery may be flat@left
2026-04-27 19:48:55 UTC|-|2025-06-01 00:00:00 UTC|Tue Dec 22 02:33:18 2026|0|the system clock is set to 2026-12-22 02:33:18 UTC from the board's clock, which reads Tue Dec 22 02:33:18 2026 in UTC0
TABLE
floor '2026-04-27 19:48:55 UTC' - -

# The standby unit's program: the minutes of the settings, or nothing.
# line of /etc/default/board-tools (-: no file) | BOARD_STANDBY_MINUTES as
# systemd reads that line into the environment (-: unset) | FAKE_STANDBY | status|output|calls
unsent=': no standby timeout sent'
while IFS='|' read -r line minutes answer wanted; do
    settings "$line"
    if [ "$minutes" = - ]; then
        FAKE_STANDBY=$answer run "$hooks/set-disk-standby"
    else
        BOARD_STANDBY_MINUTES=$minutes FAKE_STANDBY=$answer run "$hooks/set-disk-standby"
    fi
    expect "set-disk-standby [$line] ($answer)" "${wanted//@unsent/$unsent}" "$result"
done <<'TABLE'
-|-||0|BOARD_STANDBY_MINUTES is not set@unsent|none
#BOARD_STANDBY_MINUTES=10|-||0|BOARD_STANDBY_MINUTES is not set@unsent|none
BOARD_STANDBY_MINUTES=|||0|BOARD_STANDBY_MINUTES is not set@unsent|none
BOARD_STANDBY_MINUTES=12|12|accept|0|OK (12 minutes)|disk-standby 12
  BOARD_STANDBY_MINUTES = 12|12|accept|0|OK (12 minutes)|disk-standby 12
BOARD_STANDBY_MINUTES=5|5|accept|0|OK (5 minutes)|disk-standby 5
BOARD_STANDBY_MINUTES=30|30|accept|0|OK (30 minutes)|disk-standby 30
BOARD_STANDBY_MINUTES=12|12|refuse|1|ioctl: Operation not permitted;OK (0 minutes)|disk-standby 12
BOARD_STANDBY_MINUTES=4|4||1|BOARD_STANDBY_MINUTES=4 is not a whole number of minutes from 5 to 30@unsent|none
BOARD_STANDBY_MINUTES=31|31||1|BOARD_STANDBY_MINUTES=31 is not a whole number of minutes from 5 to 30@unsent|none
BOARD_STANDBY_MINUTES=05|05||1|BOARD_STANDBY_MINUTES=05 is not a whole number of minutes from 5 to 30@unsent|none
BOARD_STANDBY_MINUTES=12.5|12.5||1|BOARD_STANDBY_MINUTES=12.5 is not a whole number of minutes from 5 to 30@unsent|none
BOARD_STANDBY_MINUTES=16 # sixteen|16 # sixteen||1|BOARD_STANDBY_MINUTES=16 # sixteen is not a whole number of minutes from 5 to 30@unsent|none
OLD_BOARD_STANDBY_MINUTES_X=7|-||0|BOARD_STANDBY_MINUTES is not set@unsent|none
export BOARD_STANDBY_MINUTES=7|-||1|/etc/default/board-tools line 1, export BOARD_STANDBY_MINUTES=7, is no NAME=value line, and systemd leaves it out@unsent|none
TABLE

# A clock that cannot be set, as without CAP_SYS_TIME.
settings -
FAKE_CLOCK='Tue Dec 22 02:33:18 2026' FAKE_SET_ERROR='date: cannot set date: Operation not permitted' \
    run "$hooks/set-system-clock"
expect "set-system-clock refused by date" \
    "1|the system clock could not be set to 2026-12-22 02:33:18 UTC (date: cannot set date: Operation not permitted)$left|clock-read ;date -s @1797906798" \
    "$result"

# A setting of the clock's that systemd leaves out is refused as well.
settings 'export BOARD_CLOCK_TZ=Europe/Berlin'
FAKE_CLOCK='Tue Dec 22 02:33:18 2026' run "$hooks/set-system-clock"
expect "set-system-clock with an export line" \
    "1|/etc/default/board-tools line 1, export BOARD_CLOCK_TZ=Europe/Berlin, is no NAME=value line, and systemd leaves it out$left|none" \
    "$result"
settings -

if [ "$failures" -gt 0 ]; then
    echo "$failures boot script failure(s)"
    exit 1
fi
echo "the shutdown hook and the units' programs do as they should"
