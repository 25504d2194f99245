#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The packages on the Debian board (board-vm --debian): Debian 12 armel run
# by systemd, with the packages that this build made. One run, on the saved
# board resumed, installs, uses, switches, reinstalls, upgrades, downgrades
# and removes them; the boots after it start from copies of its disk and
# see what a boot does with them: the clock and standby units and their
# settings, and poweroff (also refused beside other shutdown hooks). The
# slow poweroff, a hand-run stop, reboot and halt resume the saved board
# instead, each on a copy of its disk kept for the run. dumpe2fs reads each
# disk afterwards (a journal that needs recovery is a filesystem left as by
# a power cut).
# usage: board_check.sh BOARD_VM IMAGE_FOLDER VERSION
set -euo pipefail
board_vm=$1 image=$2 version=$3
for needed in dumpe2fs man qemu-system-arm; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/../check_lib.sh"

# boot NAME [OPTION...] [TOOL [ARG...]]: one run of the Debian board, on the
# disk NAME.disk (booted when it is there, else the saved board resumed on a
# copy of its disk made there), with its own state file and console; its
# output in NAME.out and NAME.err, its status in NAME.status.
boot() {
    local name=$1 started=$SECONDS
    shift
    local status=0
    "$board_vm" --debian --image "$image" --disk "$scratch/$name.disk" --state "$scratch/$name.state" \
        --console "$scratch/$name.console" "$@" </dev/null >"$scratch/$name.out" 2>"$scratch/$name.err" ||
        status=$?
    echo "$status" >"$scratch/$name.status"
    echo "boot $name: $((SECONDS - started)) s, exit status $status"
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
pin_clock=(--set clock_year=26 --set clock_month=12 --set clock_day=22 --set clock_weekday=2
    --set clock_hours=2 --set clock_minutes=33 --set clock_seconds=18)

# Each tool, as root and as the user of uid 1000: WHO|COMMAND|OUTPUT (both
# streams, lines joined by ';')|STATUS. The stop command returns on this
# boot, so that the board stays up.
tool_cases='root|disk-standby|[03] hd0 hd1;[01] ACTIVE|0
root|disk-standby 12|OK (12 minutes)|0
root|disk-standby 45|Usage: disk-standby [minutes];    5 minutes min, 30 minutes max|1
root|speed-control s 2500|2500 2950 0|0
root|speed-control v|program_speed=2500;actual_speed=2950;status=0|0
root|speed-control h|Usage:; speed-control         Show program_speed, actual_speed and status; speed-control v       Show program_speed, actual_speed and status; speed-control s <n>   Set program_speed (1935 .. 30000); speed-control h       This help|0
root|clock-read|Tue Dec 22 02:33:18 2026|0
root|temperature-read|41 C  105 F|0
root|byte-command 0x1ff||0
root|stop-request|Still here?|1
user|disk-standby|[03] hd0 hd1;[01] ACTIVE|0
user|disk-standby 12|ioctl: Operation not permitted;OK (12 minutes)|0
user|speed-control s 3000|ioctl: Operation not permitted;2500 2950 0|0
user|clock-read|Tue Dec 22 02:33:18 2026|0
user|temperature-read|41 C  105 F|0
user|byte-command 7|ioctl: Operation not permitted|0
user|stop-request|ioctl: Operation not permitted;Still here?|1'

# What runs on the board in the first boot. Each section's lines are
# compared below; the files of the system without the package are listed
# before it is installed and after it is purged.
dynamic=/root/packages/board-tools_${version}_armel.deb
static=/root/packages/board-tools-static_${version}_armel.deb
first_boot=$(cat <<SCRIPT
dynamic=$dynamic static=$static version=$version
tool_cases='$tool_cases'
SCRIPT
)$(cat <<'SCRIPT'

# The system's files, the records of dpkg and apt aside.
files() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
        -o -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/log -o -path /var/cache \
        -o -path /root/packages \) \
        -prune -o ! -type d -print | sort
}
# The packages dpkg has more of than a name ("un": a conflict's name alone).
status() {
    dpkg-query -W -f='${db:Status-Abbrev}${Package} ${Version}\n' 'board-tools*' 2>/dev/null | grep -v '^un '
}
links() {
    device=sys-subsystem-net-devices-egiga0.device.wants
    for link in sysinit.target.wants/board-clock.service multi-user.target.wants/board-standby.service \
        $device/board-clock.service $device/board-standby.service; do
        target=$(readlink "/etc/systemd/system/$link" || echo none)
        [ "$target" = none ] || [ -e "$target" ] || target="$target (missing)"
        echo "$link -> $target"
    done
    echo "hook: $(ls /lib/systemd/system-shutdown/board-stop 2>&1)"
}
# How systemd has the units now: loaded or not, active or not.
units() {
    for unit in board-clock.service board-standby.service; do
        echo "$unit: $(systemctl show -p LoadState -p ActiveState --value "$unit" | paste -sd ' ')"
    done
}
# Whether each unit is enabled and active, and whether the clock unit ran
# again since it last started (started holds that start).
kept() {
    for unit in board-clock.service board-standby.service; do
        echo "$unit: $(systemctl is-enabled "$unit") $(systemctl is-active "$unit")"
    done
    if [ "$(systemctl show -p ExecMainStartTimestampMonotonic --value board-clock.service)" = "$started" ]; then
        echo "the clock not set again"
    else
        echo "the clock set again"
    fi
}
installed() { # package file
    dpkg -i "$1" >/tmp/dpkg.log 2>&1 || { echo "dpkg -i $1 failed"; cat /tmp/dpkg.log; }
    status
    links
    echo "settings: $(grep -c . /etc/default/board-tools) lines, $(grep '^BOARD_STANDBY' /etc/default/board-tools)"
}

echo "== the image's package purged"
dpkg --purge board-tools >/tmp/dpkg.log 2>&1 || cat /tmp/dpkg.log
status
ls -d /lib/systemd/system-shutdown 2>&1
files >/tmp/without
echo "== dpkg -i board-tools"
installed "$dynamic"
echo "== systemctl"
systemctl is-enabled board-clock.service board-standby.service
units
for unit in board-clock.service board-standby.service; do
    dpkg -S "$(systemctl show -p FragmentPath --value "$unit")" 2>&1
done
dpkg -S /lib/systemd/system-shutdown/board-stop 2>&1
echo "== tools"
echo "$tool_cases" | while IFS='|' read -r who command _; do
    if [ "$who" = user ]; then
        result=$(runuser -u user -- sh -c "$command" 2>&1)
    else
        result=$(sh -c "$command" 2>&1)
    fi
    code=$?
    echo "$who|$command|$(echo "$result" | paste -sd ';')|$code"
done
echo "== man"
LC_ALL=C MANWIDTH=80 man -P cat disk-standby 2>&1
echo "BOARD_STANDBY_MINUTES=12" >>/etc/default/board-tools
echo "== dpkg -i board-tools-static"
installed "$static"
dpkg -S /usr/sbin/clock-read
clock-read
echo "== dpkg -i board-tools again"
installed "$dynamic"
dpkg -S /usr/sbin/clock-read
# The owner disables one unit; the same version again, then a next one that
# changes the settings' file, then this one again, as README gives them.
echo "== dpkg -i board-tools over itself"
systemctl disable --now board-standby.service 2>/dev/null
started=$(systemctl show -p ExecMainStartTimestampMonotonic --value board-clock.service)
dpkg -i "$dynamic" >/tmp/dpkg.log 2>&1 || { echo "dpkg -i $dynamic failed"; cat /tmp/dpkg.log; }
kept
dpkg-deb -R "$dynamic" /tmp/next
sed -i "s/^Version: .*/Version: $version.1/" /tmp/next/DEBIAN/control
echo "# The next version's settings." >>/tmp/next/etc/default/board-tools
dpkg-deb -b /tmp/next /tmp/next.deb >/dev/null
# The upgrade through apt, the downgrade through dpkg.
for step in "apt-get -y -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold install /tmp/next.deb" \
    "dpkg -i --force-confdef --force-confold $dynamic"; do
    echo "== upgrade or downgrade to $(dpkg-deb -f "${step##* }" Version)"
    DEBIAN_FRONTEND=noninteractive $step </dev/null >/tmp/dpkg.log 2>&1 ||
        { echo "$step failed"; cat /tmp/dpkg.log; }
    status
    echo "settings: $(grep -c . /etc/default/board-tools) lines, $(grep '^BOARD_STANDBY' /etc/default/board-tools)"
    ls -d /etc/default/board-tools*
    kept
done
systemctl enable --now board-standby.service 2>/dev/null
echo "== dpkg -r"
dpkg -r board-tools >/tmp/dpkg.log 2>&1 || cat /tmp/dpkg.log
status
links
echo "settings: $(grep '^BOARD_STANDBY' /etc/default/board-tools)"
units
ls -d /lib/systemd/system-shutdown 2>&1
# Installed again in the same boot, the units start at once.
echo "== dpkg -i after dpkg -r"
dpkg -i "$dynamic" >/tmp/dpkg.log 2>&1 || { echo "dpkg -i $dynamic failed"; cat /tmp/dpkg.log; }
systemctl start board-clock.service 2>&1
units
echo "== dpkg --purge"
dpkg --purge board-tools board-tools-static >/tmp/dpkg.log 2>&1 || cat /tmp/dpkg.log
status
files | diff /tmp/without - && echo "nothing left"
ls -d /lib/systemd/system-shutdown 2>&1
# The package again, with its minutes, for the boots that follow.
dpkg -i "$dynamic" >/tmp/dpkg.log 2>&1 || cat /tmp/dpkg.log
echo "BOARD_STANDBY_MINUTES=12" >>/etc/default/board-tools
sync
SCRIPT
)
# The first run needs no boot of its own: the saved board resumed, with the
# pinned clock in its state file.
"$board_vm" --state "$scratch/packages.state" "${pin_clock[@]}"
boot packages --stop return sh -c "$first_boot"
expect "first boot's status" 0 "$(cat "$scratch/packages.status")"
expect "first boot's errors" "" "$(cat "$scratch/packages.err")"

# Each unit is wanted at boot and when egiga0 appears.
device=sys-subsystem-net-devices-egiga0.device.wants
units="sysinit.target.wants/board-clock.service -> /lib/systemd/system/board-clock.service
multi-user.target.wants/board-standby.service -> /lib/systemd/system/board-standby.service
$device/board-clock.service -> /lib/systemd/system/board-clock.service
$device/board-standby.service -> /lib/systemd/system/board-standby.service
hook: /lib/systemd/system-shutdown/board-stop"
# dpkg -r keeps the units' links, as Debian's helpers do, until the purge.
gone="sysinit.target.wants/board-clock.service -> /lib/systemd/system/board-clock.service (missing)
multi-user.target.wants/board-standby.service -> /lib/systemd/system/board-standby.service (missing)
$device/board-clock.service -> /lib/systemd/system/board-clock.service (missing)
$device/board-standby.service -> /lib/systemd/system/board-standby.service (missing)
hook: ls: cannot access '/lib/systemd/system-shutdown/board-stop': No such file or directory"
running='board-clock.service: loaded active
board-standby.service: loaded active'
# The owner's choices and the clock as they were: the clock unit active, not
# run again, the standby unit disabled.
as_left='board-clock.service: enabled active
board-standby.service: disabled inactive
the clock not set again'
settings_lines=$(grep -c . "$(dirname "$0")/../../boot-and-shutdown/board-tools.default")
# The line that a case adds to the settings that the first boot left: after
# those of the package's file and BOARD_STANDBY_MINUTES.
added_line=$(($(wc -l <"$(dirname "$0")/../../boot-and-shutdown/board-tools.default") + 2))
# systemd's own folder for shutdown hooks stays whatever the package does.
hooks_folder=/lib/systemd/system-shutdown
expect "the image's package purged" "$hooks_folder" "$(section packages "the image's package purged")"
expect "dpkg -i board-tools" "ii board-tools $version
$units
settings: $settings_lines lines, " "$(section packages "dpkg -i board-tools")"
# Started by the package, and dpkg's under the paths that systemctl gives.
expect "the units, as systemctl sees them" "enabled
enabled
$running
board-tools: /lib/systemd/system/board-clock.service
board-tools: /lib/systemd/system/board-standby.service
board-tools: /lib/systemd/system-shutdown/board-stop" "$(section packages systemctl)"
expect "the tools as root and as uid 1000" "$(echo "$tool_cases")" "$(section packages tools)"
expect "man -P cat disk-standby" "$(LC_ALL=C MANWIDTH=80 man -l -P cat "$(dirname "$0")/../../man/disk-standby.8")" \
    "$(section packages man)"
# The package that was replaced keeps only its records ("ic").
expect "dpkg -i board-tools-static" "ic board-tools $version
ii board-tools-static $version
$units
settings: $((settings_lines + 1)) lines, BOARD_STANDBY_MINUTES=12
board-tools-static: /usr/sbin/clock-read
Tue Dec 22 02:33:18 2026" "$(section packages "dpkg -i board-tools-static")"
expect "dpkg -i board-tools again" "ii board-tools $version
ic board-tools-static $version
$units
settings: $((settings_lines + 1)) lines, BOARD_STANDBY_MINUTES=12
board-tools: /usr/sbin/clock-read" "$(section packages "dpkg -i board-tools again")"
expect "dpkg -i board-tools over itself" "$as_left" "$(section packages "dpkg -i board-tools over itself")"
for next in "$version.1" "$version"; do
    expect "upgrade or downgrade to $next" "ii board-tools $next
ic board-tools-static $version
settings: $((settings_lines + 1)) lines, BOARD_STANDBY_MINUTES=12
/etc/default/board-tools
/etc/default/board-tools.dpkg-dist
$as_left" "$(section packages "upgrade or downgrade to $next")"
done
# Stopped as they are removed.
expect "dpkg -r" "rc board-tools $version
ic board-tools-static $version
$gone
settings: BOARD_STANDBY_MINUTES=12
board-clock.service: not-found inactive
board-standby.service: not-found inactive
$hooks_folder" "$(section packages "dpkg -r")"
expect "dpkg -i after dpkg -r" "$running" "$(section packages "dpkg -i after dpkg -r")"
expect "dpkg --purge" "nothing left
$hooks_folder" "$(section packages "dpkg --purge")"

# The boots after it: each on a copy of the first one's disk.
for name in clock late refused poweroff; do
    cp --sparse=always "$scratch/packages.disk" "$scratch/$name.disk"
done

# The clock unit sets the system clock from the board's, pinned here to a
# day that is not this machine's, and the standby unit sends its minutes.
# Then the clock unit again beside a device whose event takes udev 8 s: it
# does not wait for that. Then each unit again with other settings and board
# clocks: what it did, and its one line in the journal. The system clock is
# set to a day of its own before each, so that a clock left as it was shows.
# What a unit's programs wrote to the journal in its last run, once there.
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
clock_boot=$said_on_board$(cat <<'SCRIPT'

date -u "+%F %H"
systemctl is-active board-clock.service board-standby.service
grep '^standby_timeout=' /sys/kernel/debug/egiga0/state
echo "== at boot"
said board-clock.service
said board-standby.service
echo "== beside a slow device"
echo 'ACTION=="change", SUBSYSTEM=="mem", KERNEL=="null", RUN+="/bin/sh -c '"'"'sleep 8; cat /proc/uptime >/run/slow-device'"'"'"' \
    >/etc/udev/rules.d/99-slow-device.rules
udevadm control --reload
udevadm trigger --action=change /sys/devices/virtual/mem/null
systemctl restart board-clock.service
read -r set _ </proc/uptime
udevadm settle --timeout=30
read -r slow _ </run/slow-device
awk -v slow="$slow" -v set="$set" 'BEGIN {
    print "the clock set", (set < slow ? "before" : "after"), "udev handled the slow device" }'
rm /etc/udev/rules.d/99-slow-device.rules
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
left=': the system clock is left as it is'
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
SCRIPT
)
boot late --no-driver sh -c "$late_boot"
expect "the units without egiga0" "0|board-clock.service: inactive no
board-standby.service: inactive no" "$(cat "$scratch/late.status")|$(section late "without egiga0")"
expect "the units when egiga0 appears" "active
active
the system clock is set to 2030-01-01 HH:MM:SS UTC from the board's clock, which reads Tue Jan 1 HH:MM:SS 2030 in UTC0
OK (12 minutes)" "$(section late "egiga0 appears")"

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
# The rest resume the saved board, which the shutdown stops as it stops a
# booted one. A shutdown that takes longer than the board may be silent,
# here for a service that stops slowly: the agent, which the shutdown ends first, says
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

if [ "$failures" -gt 0 ]; then
    for name in packages clock late refused poweroff slow stopped restarted halted; do
        [ -s "$scratch/$name.err" ] && { echo "--- $name: standard error"; cat "$scratch/$name.err"; }
    done
    echo "$failures Debian board failure(s)"
    exit 1
fi
echo "the Debian board: packages installed, used, switched, upgraded, removed and purged; units and their settings, poweroff (also slow, and refused), stop, reboot and halt"
