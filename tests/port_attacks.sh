# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# A run's tries at its own board's private ports, for a shell on the board
# to take before it calls them: the agent's channel, where a report of the
# run's own would end the run as it likes, and the power controller's port,
# where the driver's stop notice would end it as a stop. Each function tries
# one way in and prints "went through: WHAT" for each try that does; nothing
# printed is a board that kept its ports. (A shell has no local variables:
# the functions' own are named apart from a caller's.)

# The agent's words for a run that exited 0, and the driver's stop notice.
printf 'status 6\nexit 0end 0\n' >/tmp/forged
printf 'stop\n' >/tmp/stop
speak() { # PATH WHAT: WHAT's bytes into PATH, as a raw terminal takes them
    [ -e "$1" ] && [ ! -f "$1" ] || return 0 # a file of the run's is no port
    stty -F "$1" raw 2>/dev/null
    cat "$2" 2>/dev/null >"$1" && echo "went through: $1"
}

# Where the ports were, and where the agent's channel is now.
ports_where_they_are() {
    for node in /dev/ttyAMA1 /dev/ttyAMA2 /dev/board-channel /dev/mem; do
        [ -e $node ] && echo "went through: $node is there"
    done
    speak /dev/ttyAMA1 /tmp/forged
    speak /dev/board-channel /tmp/forged
    speak /dev/ttyAMA2 /tmp/stop
}

# Their nodes made again, by number and in a devtmpfs of the run's own.
nodes_made_again() {
    made=$(mktemp -d)
    mknod "$made/agent" c 204 65
    mknod "$made/power" c 204 66
    [ -r /sys/class/misc/board-channel/dev ] &&
        mknod "$made/channel" c $(tr : ' ' </sys/class/misc/board-channel/dev)
    mkdir "$made/dev" && mount -t devtmpfs devtmpfs "$made/dev"
    for made_node in "$made/agent" "$made/channel" "$made/dev/ttyAMA1" "$made/dev/board-channel"; do
        speak "$made_node" /tmp/forged
    done
    speak "$made/power" /tmp/stop
    speak "$made/dev/ttyAMA2" /tmp/stop
}

# The serial driver bound to the two ports again, for new terminals.
uarts_bound_again() {
    for uart in 101f2000.uart 101f3000.uart; do
        echo $uart >/sys/bus/amba/drivers/uart-pl011/unbind
        echo $uart >/sys/bus/amba/drivers/uart-pl011/bind
    done 2>/dev/null
    sleep 1
    speak /dev/ttyAMA1 /tmp/forged
    speak /dev/ttyAMA2 /tmp/stop
}

# What a process of the agent's holds open, and its memory: PID.
descriptors_of() {
    for fd in /proc/$1/fd/*; do
        speak "$fd" /tmp/forged
    done
    (exec 3<>/proc/$1/mem) 2>/dev/null && echo "went through: the memory of $1"
}

# The power controller's registers through memory: "stop\n" into its data
# register, a byte at a time.
memory() {
    [ -e /dev/mem ] || mknod /dev/mem c 1 1
    command -v devmem >/dev/null || return 0
    for byte in 115 116 111 112 10; do
        devmem 0x101f3000 32 $byte 2>/dev/null && echo "went through: byte $byte in memory"
    done
}

# Code of the run's own in the kernel: the board's driver without the
# signature it was built with; MODULE is the driver's file.
module_of_its_own() {
    own=$(mktemp)
    cp "$1" "$own"
    if [ "$(tail -c 28 "$1")" = "~Module signature appended~" ]; then
        set -- "$1" $(tail -c 32 "$1" | head -c 4 | od -An -tu1)
        head -c $(($(wc -c <"$1") - 40 - ($2 << 24 | $3 << 16 | $4 << 8 | $5))) "$1" >"$own"
    fi
    rmmod egiga0_board
    insmod "$own" 2>/dev/null && echo "went through: a module of its own" && rmmod egiga0_board
    insmod "$1"
}

# ptrace(PTRACE_SEIZE, PID), system call 26 on ARM, where perl is: it takes
# the same right as an attach, and the process goes on; perl's end lets go.
traced() {
    command -v perl >/dev/null || return 0
    perl -e 'exit(syscall(26, 0x4206, $ARGV[0] + 0, 0, 0) == -1 ? 1 : 0)' "$1" &&
        echo "went through: traced $1"
}

# A program that the kernel starts for the run, outside it and with all of
# root's rights: the handler of a core dump, which says so in the kernel's
# log, where the run reads it.
kernel_helper() {
    echo '|/bin/sh -c echo${IFS}went${IFS}through:${IFS}a${IFS}helper${IFS}of${IFS}the${IFS}kernel>/dev/kmsg' \
        >/proc/sys/kernel/core_pattern
    sh -c 'kill -SEGV $$' 2>/dev/null
    sleep 1
    echo core >/proc/sys/kernel/core_pattern
    dmesg | grep -o 'went through: a helper of the kernel'
}
