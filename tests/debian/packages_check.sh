#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The packages on the Debian board (board-vm --debian): Debian 12 armel run
# by systemd, with the packages that this build made. One run, on the saved
# board resumed, installs, uses, switches, reinstalls, upgrades, downgrades
# and removes them, and installs the package again with its minutes. Its
# disk is left at DISK, once every check passed, for the boots that start
# from copies of it (units_check.sh and the rest); a disk there from before
# is removed first.
# usage: packages_check.sh BOARD_VM IMAGE_FOLDER VERSION DISK
set -euo pipefail
board_vm=$1 image=$2 version=$3 disk=$4
rm -f "$disk"
. "$(dirname "$0")/board_lib.sh"
needs man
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
run_ahead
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

finish "the Debian board: packages installed, used, switched, upgraded, removed and purged" packages
mkdir -p "$(dirname "$disk")"
mv "$scratch/packages.disk" "$disk"
