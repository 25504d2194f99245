# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The hostile run: random requests from 16 processes and random uses of the
# controls from 4 at once, then as many again with faults injected into
# both; then the leaks.
hostile() { # SEED [failing]
    $helpers/ioctl-hostile "$1" 16 "$requests" $2 >requests.out &
    requester=$!
    $helpers/control-hostile "$1" 4 "$uses" $2 >uses.out || { echo "control-hostile failed"; exit 1; }
    wait $requester || { echo "ioctl-hostile failed"; exit 1; }
    grep -h -e '^requests=' -e '^uses=' requests.out uses.out
}
cd /tmp
hostile 1
# glibc's rseq area is read by the kernel on the way back to the program, and
# an injected fault there ends it (SIGSEGV): these run without it.
export GLIBC_TUNABLES=glibc.pthread.rseq=0
hostile 2 failing
echo "injected usercopy=$(injected fail_usercopy) slab=$(injected failslab)"
leaks
