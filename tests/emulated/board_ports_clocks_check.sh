#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The module that keeps the board's ports turns the channel port's clocks on
# at load, and off again if the load fails: a failed load leaves no clock on.
# Each case boots the board's kernel on a device tree whose channel port runs
# from a clock of its own, with or without the bus clock that the module asks
# for second, loads the module from a small initramfs and reads that clock's
# counts in debugfs; without the bus clock the load fails after the first
# clock is on.
#
# usage: board_ports_clocks_check.sh SOURCE_DIR PARTS_DIR
#   PARTS_DIR  the board's parts (zImage, versatile-pb.dtb, gen_init_cpio,
#              board_ports.ko), as build-parts.sh makes them
set -euo pipefail
source=$1 parts=$2
cache=$(bash "$source/boards/vm/image/build-kernel.sh" "$source/boards/vm/guest/kernel.config")
dtc=$cache/linux-source-6.1/scripts/dtc/dtc
busybox=$(dpkg -L busybox-static:armel 2>/dev/null | grep -m1 '/bin/busybox$' || true)
[[ -n $busybox ]] || { echo "skipped: no busybox-static:armel"; exit 77; }
command -v qemu-system-arm >/dev/null || { echo "skipped: no qemu-system-arm"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$dtc" -q -I dtb -O dts -o "$work/board.dts" "$parts/versatile-pb.dtb"
cat >"$work/init" <<'EOF'
#!/bin/sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t debugfs debugfs /sys/kernel/debug
clock=/sys/kernel/debug/clk/channelclk
insmod /lib/modules/board_ports.ko 2>/dev/null
echo "loaded $?"
echo "counts $(cat $clock/clk_prepare_count) $(cat $clock/clk_enable_count)"
reboot -f
EOF
cat >"$work/list" <<EOF
dir /dev 0755 0 0
nod /dev/console 0600 0 0 c 5 1
dir /proc 0755 0 0
dir /sys 0755 0 0
dir /bin 0755 0 0
dir /lib 0755 0 0
dir /lib/modules 0755 0 0
file /init $work/init 0755 0 0
file /bin/busybox $busybox 0755 0 0
slink /bin/sh busybox 0777 0 0
file /lib/modules/board_ports.ko $parts/board_ports.ko 0644 0 0
EOF
"$parts/gen_init_cpio" "$work/list" >"$work/test.cpio"

# name | the channel port's clocks | its clock names | loaded | counts after
cases=(
    "both clocks|<&channelclk>, <&{/core-module@10000000/pclk@24M}>|\"uartclk\", \"apb_pclk\"|0|1 1"
    "no bus clock|<&channelclk>|\"uartclk\"|1|0 0"
)
failed=0
for case in "${cases[@]}"; do
    IFS='|' read -r name clocks names loaded counts <<<"$case"
    {
        cat "$work/board.dts"
        printf '/ {\n\tchannelclk: channelclk {\n\t\t#clock-cells = <0>;\n'
        printf '\t\tcompatible = "fixed-clock";\n\t\tclock-frequency = <24000000>;\n'
        printf '\t\tclock-output-names = "channelclk";\n\t};\n};\n'
        printf '&{/amba/uart@101f2000} {\n\tclocks = %s;\n\tclock-names = %s;\n};\n' \
            "$clocks" "$names"
    } >"$work/case.dts"
    "$dtc" -q -I dts -O dtb -o "$work/case.dtb" "$work/case.dts"
    rm -f "$work/console"
    timeout 120 qemu-system-arm -M versatilepb -cpu arm926 -m 128M -kernel "$parts/zImage" \
        -dtb "$work/case.dtb" -initrd "$work/test.cpio" \
        -append "console=ttyAMA0 rdinit=/init quiet panic=-1" -display none -no-reboot \
        -nodefaults -monitor none -audiodev none,id=a0 -global pl041.audiodev=a0 \
        -serial "file:$work/console" -serial null -serial null 2>/dev/null || true
    got_loaded=$(sed -n 's/^loaded \([0-9]*\).*/\1/p' "$work/console" 2>/dev/null)
    got_counts=$(sed -n 's/^counts \([0-9]* [0-9]*\).*/\1/p' "$work/console" 2>/dev/null)
    # a refusal, whatever the status busybox gives it
    [[ -n $got_loaded && $got_loaded != 0 ]] && got_loaded=1
    if [[ $got_loaded != "$loaded" || $got_counts != "$counts" ]]; then
        echo "$name: loaded '$got_loaded', clock counts '$got_counts';" \
            "wanted loaded '$loaded', counts '$counts'"
        failed=1
    fi
done
[[ $failed == 0 ]] || exit 1
echo "${#cases[@]} cases: the channel port's clocks are on after a load, off after a failed one"
