#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The units of the package on the Debian board, booted from a copy of the
# disk that the first run left (packages_check.sh): the clock and standby
# units at boot, beside a slow device, and again with other settings and
# board clocks.
# usage: clock_check.sh BOARD_VM IMAGE_FOLDER DISK
set -euo pipefail
board_vm=$1 image=$2 disk=$3
. "$(dirname "$0")/board_lib.sh"
needs
from_first_run "$disk" clock
run_ahead
# The line that a case adds to the settings that the first run left: after
# those of the package's file and BOARD_STANDBY_MINUTES.
added_line=$(($(wc -l <"$(dirname "$0")/../../boot-and-shutdown/board-tools.default") + 2))

# The clock unit sets the system clock from the board's, pinned here to a
# day that is not this machine's, and the standby unit sends its minutes.
# Then the clock unit again beside a device whose event udev is still
# handling: it does not wait for that. Then each unit again with other
# settings and board clocks: what it did, and its one line in the journal.
# The system clock is set to a day of its own before each, so that a clock
# left as it was shows.
clock_boot=$said_on_board$(cat <<'SCRIPT'

date -u "+%F %H"
systemctl is-active board-clock.service board-standby.service
grep '^standby_timeout=' /sys/kernel/debug/egiga0/state
echo "== at boot"
said board-clock.service
said board-standby.service
echo "== beside a slow device"
# The device's event is held until the unit's restart has returned, or for
# 60 s: a unit that waited for udev would wait that long, and come after it
# however fast the board is.
cat >/run/slow-device <<'HELD'
for _ in $(seq 600); do
    [ -e /run/clock-restarted ] && break
    sleep 0.1
done
cat /proc/uptime >/run/slow-device.done
HELD
echo 'ACTION=="change", SUBSYSTEM=="mem", KERNEL=="null", RUN+="/bin/sh /run/slow-device"' \
    >/etc/udev/rules.d/99-slow-device.rules
udevadm control --reload
udevadm trigger --action=change /sys/devices/virtual/mem/null
systemctl restart board-clock.service
read -r set _ </proc/uptime
touch /run/clock-restarted
udevadm settle --timeout=90
read -r slow _ </run/slow-device.done
awk -v slow="$slow" -v set="$set" 'BEGIN {
    print "the clock set", (set <= slow ? "before" : "after"), "udev handled the slow device" }'
rm /etc/udev/rules.d/99-slow-device.rules /run/slow-device /run/slow-device.done /run/clock-restarted
udevadm control --reload
echo "== systemd's build"
# The date of systemd's own newest changelog entry, whose time its build took
# as the clock epoch.
date -u -d "$(zcat /usr/share/doc/systemd/changelog.Debian.gz | sed -n 's/^ -- .*>  //p' | head -n 1)" '+%F %T UTC'
cp /etc/default/board-tools /root/settings
again() { # unit [settings line] [driver state]: the unit restarted with them
    cp /root/settings /etc/default/board-tools
    [ -z "${2:-}" ] || printf '%s\n' "$2" >>/etc/default/board-tools
    [ -z "${3:-}" ] || printf "$3" >/sys/kernel/debug/egiga0/state
    date -s '2030-01-01 00:00:00' >/dev/null
    # Restarted more often than systemd's start limit allows by default.
    systemctl reset-failed "$1"
    systemctl restart "$1" 2>/dev/null
}
flat='clock_year=0\nclock_month=1\nclock_day=1\nclock_weekday=6\nclock_hours=0\nclock_minutes=0\nclock_seconds=5\n'
pinned='clock_year=31\nclock_month=5\nclock_day=17\nclock_weekday=6\nclock_hours=4\nclock_minutes=5\nclock_seconds=6\n'
echo "== the clock unit again"
while IFS='|' read -r line state epoch saved; do
    [ -z "$epoch" ] || touch -d "$epoch" /usr/lib/clock-epoch
    [ -z "$saved" ] || { mkdir -p /var/lib/systemd/timesync && touch -d "$saved" /var/lib/systemd/timesync/clock; }
    case $state in
    flat) state=$flat ;;
    pinned) state=$pinned ;;
    esac
    again board-clock.service "$line" "$state"
    echo "$(systemctl is-active board-clock.service)|$(date -u '+%F %H')|$(said board-clock.service)"
    rm -f /usr/lib/clock-epoch /var/lib/systemd/timesync/clock
done <<'CASES'
|flat||
|pinned|2032-01-01 00:00:00 UTC|
|pinned||2033-01-01 00:00:00 UTC
BOARD_CLOCK_TZ=Europe/Berln|pinned||
BOARD_CLOCK_TZ=Berlin|pinned||
export BOARD_CLOCK_TZ=Europe/Berlin|pinned||
BOARD_CLOCK_TZ=Europe/Berlin|pinned||
BOARD_CLOCK_TZ=CET-1CEST,M3.5.0,M10.5.0/3|pinned||
|pinned||
CASES
echo "== the standby unit again"
echo standby_timeout=20 >/sys/kernel/debug/egiga0/state
while IFS='|' read -r line; do
    again board-standby.service "$line"
    echo "$(systemctl is-active board-standby.service)|$(grep '^standby_timeout=' /sys/kernel/debug/egiga0/state)|$(said board-standby.service)"
done <<'CASES'
BOARD_STANDBY_MINUTES=12.5
BOARD_STANDBY_MINUTES=16 # sixteen
export BOARD_STANDBY_MINUTES=7
BOARD_STANDBY_MINUTES=05
BOARD_STANDBY_MINUTES=14
CASES
SCRIPT
)
# The run leaves a process behind, which asks for 13 minutes of standby
# over and over once the run's program has ended: the run's end ends it, so
# that none of its requests reaches the driver before the run is reported.
# (It is given the program's pid, $1.)
leftover='while kill -0 $1; do sleep 0.1; done; sleep 0.5; while sleep 0.2; do disk-standby 13; done'
boot clock --set clock_year=31 --set clock_month=5 --set clock_day=17 --set clock_weekday=6 \
    --set clock_hours=4 --set clock_minutes=5 --set clock_seconds=6 --log "$scratch/clock.log" \
    sh -c "setsid sh -c '$leftover' leftover \$\$ </dev/null >/dev/null 2>&1 &
$clock_boot"
expect "the clock unit's boot" "0|2031-05-17 04
active
active
standby_timeout=12" "$(cat "$scratch/clock.status")|$(section clock "")"
# The standby request: op 1 (set the timeout), 12 minutes, sent as root.
grep -q 'uid=0 request=0x89f0 .* in=00000000010000000c000000 .* result=0 errno=0' "$scratch/clock.log" ||
    fail "no standby request for 12 minutes in the log: $(cat "$scratch/clock.log")"
unsent=': no standby timeout sent'
expect "the units at boot" "the system clock is set to 2031-05-17 04:05:06 UTC from the board's clock, which reads Sat May 17 04:05:06 2031 in UTC0
OK (12 minutes)" "$(section clock "at boot")"
expect "the clock unit beside a slow device" "the clock set before udev handled the slow device" \
    "$(section clock "beside a slow device")"
built=$(section clock "systemd's build")
zones='no zone of /usr/share/zoneinfo and no POSIX TZ string with an offset (such as UTC0 or CET-1CEST,M3.5.0,M10.5.0/3)'
pinned='the system clock is set to 2031-05-17 04:05:06 UTC from the board'"'"'s clock, which reads Sat May 17 04:05:06 2031 in UTC0'
expect "the clock unit again" "failed|2030-01-01 00|the board's clock reads 2000-01-01 00:00:05 UTC, before $built (the time systemd was built), the earliest time systemd keeps; its battery may be flat$left
failed|2030-01-01 00|the board's clock reads 2031-05-17 04:05:06 UTC, before 2032-01-01 00:00:00 UTC (the time of /usr/lib/clock-epoch), the earliest time systemd keeps; its battery may be flat$left
failed|2030-01-01 00|the board's clock reads 2031-05-17 04:05:06 UTC, before 2033-01-01 00:00:00 UTC (the time systemd-timesyncd saved), the earliest time systemd keeps; its battery may be flat$left
failed|2030-01-01 00|BOARD_CLOCK_TZ=Europe/Berln is $zones$left
failed|2030-01-01 00|BOARD_CLOCK_TZ=Berlin is $zones$left
failed|2030-01-01 00|/etc/default/board-tools line $added_line, export BOARD_CLOCK_TZ=Europe/Berlin, is no NAME=value line, and systemd leaves it out$left
active|2031-05-17 02|the system clock is set to 2031-05-17 02:05:06 UTC from the board's clock, which reads Sat May 17 04:05:06 2031 in Europe/Berlin
active|2031-05-17 02|the system clock is set to 2031-05-17 02:05:06 UTC from the board's clock, which reads Sat May 17 04:05:06 2031 in CET-1CEST,M3.5.0,M10.5.0/3
active|2031-05-17 04|$pinned" "$(section clock "the clock unit again")"
expect "the standby unit again" "failed|standby_timeout=20|BOARD_STANDBY_MINUTES=12.5 is not a whole number of minutes from 5 to 30$unsent
failed|standby_timeout=20|BOARD_STANDBY_MINUTES=16 # sixteen is not a whole number of minutes from 5 to 30$unsent
failed|standby_timeout=20|/etc/default/board-tools line $added_line, export BOARD_STANDBY_MINUTES=7, is no NAME=value line, and systemd leaves it out$unsent
failed|standby_timeout=20|BOARD_STANDBY_MINUTES=05 is not a whole number of minutes from 5 to 30$unsent
active|standby_timeout=14|OK (14 minutes)" "$(section clock "the standby unit again")"
expect "requests of a process that the run left behind" "" \
    "$(grep 'request=0x89f0 .* in=00000000010000000d000000' "$scratch/clock.log" || true)"

finish "the Debian board: the units at boot and their settings" clock
