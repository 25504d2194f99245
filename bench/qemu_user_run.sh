#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Where one run of a board build's tool goes under qemu-user with board-sim's
# driver preloaded, as the armel suites run it. qemu translates each block of
# guest code the first time it runs, and in a run that is nearly all of the
# emulator's own work, so the blocks it translates, counted by where their
# code lies (the dynamic loader, libc, the driver, the tool), show what each
# part costs; and median wall times (hyperfine) of qemu-arm starting a static
# program, the tool without the driver, with it, and the whole board-sim run,
# under the build's emulator (Debian's static qemu-arm, with the presets) and
# under the dynamic one.
# usage: bench/qemu_user_run.sh [HOST_BUILD_DIR [ARMEL_BUILD_DIR]]
set -euo pipefail
host=${1:-build/default}
armel=${2:-$host/armel}
static=$host/armel-static/bin/clock-read
tools=(disk-standby speed-control clock-read temperature-read byte-command stop-request)
. "$(dirname "$0")/bench_lib.sh"
needs hyperfine python3 qemu-arm arm-linux-gnueabi-nm
read -r -a emulator < <(sed -n 's/^emulator=//p' "$armel/board-target.txt")
driver=$(realpath "$armel/lib/board-sim/libboard-sim.so")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export BOARD_SIM_STATE=$scratch/state BOARD_SIM_LOG=$scratch/log
touch "$BOARD_SIM_LOG"

# The blocks translated in one run of TOOL (qemu's log of each block's guest
# code, with the system calls that map the libraries), by part.
blocks() { # tool qemu_options...
    local tool=$1
    shift
    rm -f "$scratch/qemu.log"
    "${emulator[@]}" "$@" -strace -d in_asm -D "$scratch/qemu.log" "$armel/bin/$tool" \
        >/dev/null 2>&1 || true
    python3 - "$scratch/qemu.log" "$driver" <<'EOF'
import re, sys
log, driver = sys.argv[1], sys.argv[2]
parts, opened, counts = [], None, {}
for line in open(log, errors="replace"):
    found = re.search(r'openat\(.*"([^"]+)".*\) = \d+$', line)
    if found:
        opened = found.group(1)
    found = re.search(r"mmap2\(NULL,(\d+),PROT_EXEC.*\) = (0x[0-9a-f]+)", line)
    if found and opened:
        name = "driver" if opened == driver else opened.rsplit("/", 1)[-1].split(".")[0]
        parts.append((int(found.group(2), 16), int(found.group(1)), name))
        opened = None
    if line.startswith("IN:"):
        counts["next"] = True
    elif counts.pop("next", False) and line.startswith("0x"):
        address = int(line.split(":")[0], 16)
        # The loader is mapped by qemu itself, the tool's own code at its base.
        part = "tool" if address >= 0x40000000 else "ld.so"
        for start, size, name in parts:
            if start <= address < start + size:
                part = name
        counts[part] = counts.get(part, 0) + 1
print(sum(counts.values()), *(counts.get(p, 0) for p in ("ld.so", "libc", "driver", "tool")))
EOF
}

printf '| tool | blocks with the driver | ld.so | libc | driver | tool | blocks without |\n'
printf '|---|---|---|---|---|---|---|\n'
for tool in "${tools[@]}"; do
    read -r total loader libc own code < <(blocks "$tool" -E "LD_PRELOAD=$driver")
    read -r alone _ < <(blocks "$tool")
    printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$tool" "$total" "$loader" "$libc" "$own" \
        "$code" "$alone"
done

# Median wall times of 100 runs each, in one hyperfine run so all see the
# same machine.
tool=$armel/bin/temperature-read
hyperfine --runs 100 --warmup 10 -N -i --export-json "$scratch/time.json" \
    "qemu-arm -cpu arm926 $static" "${emulator[*]} $tool" \
    "${emulator[*]} -E LD_PRELOAD=$driver $tool" \
    "$host/bin/board-sim --state $scratch/state --log $scratch/log --preload $driver --emulator '${emulator[*]}' $tool" \
    "$host/bin/board-sim --state $scratch/state --log $scratch/log --preload $driver --emulator 'qemu-arm ${emulator[*]:1}' $tool" \
    >/dev/null 2>&1
python3 - "$scratch/time.json" <<'EOF'
import json, sys
names = ["qemu-arm, static clock-read", "temperature-read, no driver",
         "temperature-read, driver preloaded", "board-sim temperature-read",
         "the same under Debian's dynamic qemu-arm"]
print("\n| run | median ms |\n|---|---|")
for name, result in zip(names, json.load(open(sys.argv[1]))["results"]):
    print(f"| {name} | {result['median'] * 1000:.1f} |")
EOF
