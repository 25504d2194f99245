#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# What one run of each tool costs, next to /bin/true: instructions (callgrind),
# median wall time (hyperfine), system calls (strace -c) and stripped sizes.
# The tools run on this machine's kernel, without the simulator, so what is
# measured is the tool alone (its request fails with "No such device").
# Then the board's two builds under qemu-arm on an ARMv5TE processor: the
# dynamic armel build against the static one, in guest instructions per run
# (each instruction a block of its own, each block logged as it runs) and in
# stripped bytes.
# usage: bench/measure.sh [HOST_BUILD_DIR [ARMEL_BUILD_DIR [STATIC_BUILD_DIR]]]
set -euo pipefail
host=${1:-build/default}
armel=${2:-$host/armel}
static=${3:-$host/armel-static}
tools=(disk-standby speed-control clock-read temperature-read byte-command stop-request)
. "$(dirname "$0")/bench_lib.sh"
needs valgrind hyperfine strace strip bc python3 qemu-arm arm-linux-gnueabi-strip
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

instructions() {
    valgrind --tool=callgrind --callgrind-out-file="$scratch/callgrind" "$@" \
        >/dev/null 2>"$scratch/valgrind" || true
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$scratch/valgrind"
}

# Median wall times of /bin/true and the tool, timed in the same hyperfine run
# so that both see the same machine: "true_us tool_us".
medians_us() {
    hyperfine --runs 300 --warmup 20 -N -i --export-json "$scratch/time.json" /bin/true "$1" \
        >/dev/null 2>&1
    python3 -c 'import json,sys
r = json.load(open(sys.argv[1]))["results"]
print(*(round(x["median"] * 1e6) for x in r))' "$scratch/time.json"
}

syscalls() {
    strace -f -c -o "$scratch/strace" "$@" >/dev/null 2>&1 || true
    awk '$NF == "total" { print $(NF-2) }' "$scratch/strace"
}

stripped() {
    local strip_tool=$1 binary=$2
    [ -f "$binary" ] || { echo "-"; return; }
    "$strip_tool" -o "$scratch/stripped" "$binary" && stat -c %s "$scratch/stripped"
}

true_instructions=$(instructions /bin/true)
true_calls=$(syscalls /bin/true)
printf '| program | instructions | vs true | median µs (true) | vs true | syscalls | host bytes | armel bytes |\n'
printf '|---|---|---|---|---|---|---|---|\n'
printf '| /bin/true | %s | 1.000 | | 1.00 | %s | | |\n' "$true_instructions" "$true_calls"
for tool in "${tools[@]}"; do
    binary=$host/bin/$tool
    count=$(instructions "$binary")
    read -r true_us tool_us < <(medians_us "$binary")
    calls=$(syscalls "$binary")
    printf '| %s | %s | %.3f | %s (%s) | %.2f | %s | %s | %s |\n' "$tool" "$count" \
        "$(echo "$count / $true_instructions" | bc -l)" "$tool_us" "$true_us" \
        "$(echo "$tool_us / $true_us" | bc -l)" "$calls" \
        "$(stripped strip "$binary")" "$(stripped arm-linux-gnueabi-strip "$armel/bin/$tool")"
done

# Guest instructions of one run of PROGRAM under qemu-arm with QEMU_OPTIONS.
guest_instructions() { # program qemu_options...
    local program=$1
    shift
    rm -f "$scratch/qemu.log"
    qemu-arm "$@" -cpu arm926 -singlestep -d exec,nochain -D "$scratch/qemu.log" "$program" \
        >/dev/null 2>&1 || true
    grep -c '^Trace ' "$scratch/qemu.log"
}

printf '\n| program | armel instructions | static instructions | static / armel | armel bytes | static bytes |\n'
printf '|---|---|---|---|---|---|\n'
for tool in "${tools[@]}"; do
    dynamic_count=$(guest_instructions "$armel/bin/$tool" -L /usr/arm-linux-gnueabi)
    static_count=$(guest_instructions "$static/bin/$tool")
    printf '| %s | %s | %s | %.3f | %s | %s |\n' "$tool" "$dynamic_count" "$static_count" \
        "$(echo "$static_count / $dynamic_count" | bc -l)" \
        "$(stripped arm-linux-gnueabi-strip "$armel/bin/$tool")" \
        "$(stripped arm-linux-gnueabi-strip "$static/bin/$tool")"
done
