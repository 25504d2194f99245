#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The packages on the Debian board (board-vm --debian): Debian 12 armel run
# by systemd, with the packages that this build made. One boot installs,
# uses, switches and removes them; the boots after it start from copies of
# its disk and see what a boot does with them: the clock and standby units,
# and poweroff (also a slow one), a hand-run stop, reboot and halt, each on a
# disk of its own that dumpe2fs reads afterwards (a journal that needs
# recovery is a filesystem left as by a power cut).
# usage: debian_board_check.sh BOARD_VM IMAGE_FOLDER VERSION
set -euo pipefail
board_vm=$1 image=$2 version=$3
for needed in dumpe2fs man qemu-system-arm; do
    command -v "$needed" >/dev/null || { echo "skipped: $needed is not installed"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
. "$(dirname "$0")/check_lib.sh"

# boot NAME [OPTION...] [TOOL [ARG...]]: one boot of the Debian board, on the
# disk NAME.disk (a copy of the image's unless it is there), with its own
# state file and console; its output in NAME.out and NAME.err, its status in
# NAME.status.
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
# The lines of NAME.out under "== SECTION", up to the next section.
section() {
    awk -v want="== $2" '/^== / {on = ($0 == want); next} on' "$scratch/$1.out"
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
dynamic=$dynamic static=$static
tool_cases='$tool_cases'
SCRIPT
)$(cat <<'SCRIPT'

files() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
        -o -path /var/lib/dpkg -o -path /var/log -o -path /var/cache -o -path /root/packages \) \
        -prune -o ! -type d -print | sort
}
# The packages dpkg has more of than a name ("un": a conflict's name alone).
status() {
    dpkg-query -W -f='${db:Status-Abbrev}${Package} ${Version}\n' 'board-tools*' 2>/dev/null | grep -v '^un '
}
links() {
    for link in sysinit.target.wants/board-clock.service multi-user.target.wants/board-standby.service; do
        target=$(readlink "/etc/systemd/system/$link" || echo none)
        [ "$target" = none ] || [ -e "$target" ] || target="$target (missing)"
        echo "$link -> $target"
    done
    echo "hook: $(ls /usr/lib/systemd/system-shutdown/board-stop 2>&1)"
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
files >/tmp/without
echo "== dpkg -i board-tools"
installed "$dynamic"
echo "== systemctl"
systemctl daemon-reload
systemctl is-enabled board-clock.service board-standby.service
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
echo "== dpkg -r"
dpkg -r board-tools >/tmp/dpkg.log 2>&1 || cat /tmp/dpkg.log
status
links
echo "settings: $(grep '^BOARD_STANDBY' /etc/default/board-tools)"
echo "== dpkg --purge"
dpkg --purge board-tools board-tools-static >/tmp/dpkg.log 2>&1 || cat /tmp/dpkg.log
status
files | diff /tmp/without - && echo "nothing left"
# The package again, with its minutes, for the boots that follow.
dpkg -i "$dynamic" >/tmp/dpkg.log 2>&1 || cat /tmp/dpkg.log
echo "BOARD_STANDBY_MINUTES=12" >>/etc/default/board-tools
sync
SCRIPT
)
boot packages "${pin_clock[@]}" --stop return sh -c "$first_boot"
expect "first boot's status" 0 "$(cat "$scratch/packages.status")"
expect "first boot's errors" "" "$(cat "$scratch/packages.err")"

units='sysinit.target.wants/board-clock.service -> /lib/systemd/system/board-clock.service
multi-user.target.wants/board-standby.service -> /lib/systemd/system/board-standby.service
hook: /usr/lib/systemd/system-shutdown/board-stop'
# dpkg -r keeps the units' links, as Debian's helpers do, until the purge.
gone='sysinit.target.wants/board-clock.service -> /lib/systemd/system/board-clock.service (missing)
multi-user.target.wants/board-standby.service -> /lib/systemd/system/board-standby.service (missing)
hook: ls: cannot access '"'"'/usr/lib/systemd/system-shutdown/board-stop'"'"': No such file or directory'
settings_lines=$(grep -c . "$(dirname "$0")/../boot-and-shutdown/board-tools.default")
expect "the image's package purged" "" "$(section packages "the image's package purged")"
expect "dpkg -i board-tools" "ii board-tools $version
$units
settings: $settings_lines lines, " "$(section packages "dpkg -i board-tools")"
expect "the units, as systemctl sees them" "enabled
enabled" "$(section packages systemctl)"
expect "the tools as root and as uid 1000" "$(echo "$tool_cases")" "$(section packages tools)"
expect "man -P cat disk-standby" "$(LC_ALL=C MANWIDTH=80 man -l -P cat "$(dirname "$0")/../man/disk-standby.8")" \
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
expect "dpkg -r" "rc board-tools $version
ic board-tools-static $version
$gone
settings: BOARD_STANDBY_MINUTES=12" "$(section packages "dpkg -r")"
expect "dpkg --purge" "nothing left" "$(section packages "dpkg --purge")"

# The boots after it: each on a copy of the first one's disk.
for name in clock refused poweroff slow stopped restarted halted; do
    cp --sparse=always "$scratch/packages.disk" "$scratch/$name.disk"
done

# The clock unit sets the system clock from the board's, pinned here to a
# day that is not this machine's, and the standby unit sends its minutes.
# The run leaves a process behind, which asks for 13 minutes of standby
# over and over once the run's program has ended: the run's end ends it, so
# that none of its requests reaches the driver before the run is reported.
# (It is given the program's pid, $1.)
leftover='while kill -0 $1; do sleep 0.1; done; sleep 0.5; while sleep 0.2; do disk-standby 13; done'
boot clock --set clock_year=31 --set clock_month=5 --set clock_day=17 --set clock_weekday=6 \
    --set clock_hours=4 --set clock_minutes=5 --set clock_seconds=6 --log "$scratch/clock.log" \
    sh -c "setsid sh -c '$leftover' leftover \$\$ </dev/null >/dev/null 2>&1 &
        date -u '+%F %H'; systemctl is-active board-clock.service board-standby.service"
expect "the clock unit's boot" "0|2031-05-17 04
active
active" "$(cat "$scratch/clock.status")|$(cat "$scratch/clock.out")"
# The standby request: op 1 (set the timeout), 12 minutes, sent as root.
grep -q 'uid=0 request=0x89f0 .* in=00000000010000000c000000 .* result=0 errno=0' "$scratch/clock.log" ||
    fail "no standby request for 12 minutes in the log: $(cat "$scratch/clock.log")"
expect "the state after the standby unit" "standby_timeout=12" \
    "$("$board_vm" --state "$scratch/clock.state" --show | grep '^standby_timeout=')"
expect "requests of a process that the run left behind" "" \
    "$(grep 'request=0x89f0 .* in=00000000010000000d000000' "$scratch/clock.log" || true)"

# A refused read leaves the system clock as it was, and fails the unit.
boot refused --set clock_year=31 --refuse clock=EIO \
    sh -c 'date -u +%Y; systemctl is-failed board-clock.service; journalctl -b -o cat -u board-clock.service | grep "could not"'
expect "the clock unit's refused read" "0|$(date -u +%Y)
failed
the board's clock could not be read: ioctl: Input/output error" \
    "$(cat "$scratch/refused.status")|$(cat "$scratch/refused.out")"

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

if [ "$failures" -gt 0 ]; then
    for name in packages clock refused poweroff slow stopped restarted halted; do
        [ -s "$scratch/$name.err" ] && { echo "--- $name: standard error"; cat "$scratch/$name.err"; }
    done
    echo "$failures Debian board failure(s)"
    exit 1
fi
echo "the Debian board: packages installed, used, switched and purged; units, poweroff, a slow one, stop, reboot and halt"
