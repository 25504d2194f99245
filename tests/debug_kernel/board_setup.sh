# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Run by the debug board's shell before each test's script: the kernel's
# checks set up for this run, and what the scripts share.
debug=/sys/kernel/debug
helpers=/helpers/armel
# The kernel's own early-boot leaks are not the driver's.
echo clear >$debug/kmemleak
# A request for an interface that does not exist asks for a module, twice,
# and this kernel is slow to find none: the board has none to load.
echo >/proc/sys/kernel/modprobe
# Faults go only to tasks marked make-it-fail (the helpers mark themselves
# for their requests alone), one call in ten, silently, from a known budget
# so that a run can tell how many it met.
fault_budget=1000000000
for fault in failslab fail_usercopy; do
    echo Y >$debug/$fault/task-filter
    echo 10 >$debug/$fault/probability
    echo 1 >$debug/$fault/interval
    echo $fault_budget >$debug/$fault/times
    echo 0 >$debug/$fault/verbose
done
# The driver's allocations all may sleep: fail those too.
echo N >$debug/failslab/ignore-gfp-wait

injected() { # FAULT: the faults of that kind injected so far
    echo $((fault_budget - $(cat $debug/$1/times)))
}

# Load: random requests and random uses of the controls, each helper in a
# process group of its own, so that the load can be paused and ended whole.
# The requests yield the processor to everything else and fill every gap;
# a user of the controls, who holds the driver while a control is open,
# takes turns with the test's own steps.
# The load is given way as soon as the requests' group is there (its leader
# has called setsid), and a moment to start all of its processes: every
# second waited is a second of the load's on the board's processor.
load_groups=
load() { # SEED CONTROL_USERS
    setsid $helpers/ioctl-hostile "$1" 8 1000000 >/dev/null &
    requests=$!
    setsid $helpers/control-hostile "$1" "$2" 1000000 >/dev/null &
    load_groups="-$requests -$!"
    tries=50
    until renice -n 19 -g $requests >/dev/null 2>&1; do
        tries=$((tries - 1))
        [ $tries -gt 0 ] || { echo "the load did not start"; exit 1; }
        sleep 0.1
    done
    sleep 0.2
}
signal_load() { # SIGNAL
    kill -"$1" $load_groups
}

# kmemleak's report, between markers. A scan names only objects at least 5 s
# old, and none whose contents changed since the scan before: an object
# written once, as nearly every leak is, is named by the second scan after it.
leaks() {
    echo scan >$debug/kmemleak || { echo "kmemleak did not scan"; return 1; }
    sleep 5
    echo scan >$debug/kmemleak || { echo "kmemleak did not scan"; return 1; }
    echo "--- kmemleak"
    cat $debug/kmemleak
    echo "--- end"
}
