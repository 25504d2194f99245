// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* A hostile caller: PROCESSES processes at once each issue COUNT requests in
   the private range with random offsets, record bytes, interface names and
   record addresses, and never the stop command. Prints "requests=N" for the
   requests issued and the count of each errno seen. With "failing", each
   process marks itself for the kernel's fault injection (make-it-fail) for
   its requests alone, once its pages and socket are set up, so that only
   they meet the faults that the kernel injects into marked tasks.
   usage: ioctl-hostile SEED PROCESSES COUNT [failing] */
#include "hostile_caller.h"

#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

static void random_name(char *name) {
    static const char *const names[] = {"egiga0", "egiga1", "lo", "", "egiga", "EGIGA0"};
    memset(name, 0, IFNAMSIZ);
    switch (hostile_next() % 4) {
    case 0:
    case 1: /* mostly the board's own, sometimes with bytes after its end */
        strcpy(name, "egiga0");
        if (hostile_next() % 2)
            for (size_t i = 7; i < IFNAMSIZ; ++i)
                name[i] = (char)hostile_next();
        break;
    case 2:
        strcpy(name, names[hostile_next() % (sizeof names / sizeof names[0])]);
        break;
    default:
        for (size_t i = 0; i < IFNAMSIZ; ++i)
            name[i] = (char)hostile_next();
    }
}

static int worker(unsigned seed, unsigned count, int failing, unsigned *errors) {
    /* The record sits against an unmapped page, so a copy past it faults. */
    char *pages = mmap(NULL, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(pages + 4096, 4096, PROT_NONE) != 0)
        return 1;
    hostile_seed(seed);
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    /* Its memory all in place first: a page fault of its own that met an
       injected failure would end it, and test nothing of the driver. */
    if (failing && (mlockall(MCL_CURRENT | MCL_FUTURE) != 0 || hostile_mark_failing("1") != 0))
        return 1;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned offset = hostile_next() % 16;
        const unsigned size = 1 + hostile_next() % 16;
        char *record = pages + 4096 - size;
        for (unsigned b = 0; b < size; ++b)
            record[b] = (char)hostile_next();
        /* Never the stop: it would end the run this counts. */
        if (offset == 9 && size >= 8 && record[0] == 0)
            record[0] = 8;
        struct ifreq request;
        memset(&request, 0, sizeof request);
        random_name(request.ifr_name);
        switch (hostile_next() % 10) {
        case 0:
            request.ifr_data = NULL;
            break;
        case 1: /* the kernel's half: never the caller's to hand over */
            request.ifr_data = (char *)(uintptr_t)(0xc0000000u | hostile_next());
            break;
        case 2: /* below where programs are mapped */
            request.ifr_data = (char *)(uintptr_t)(hostile_next() % 0x8000);
            break;
        case 3:
            request.ifr_data = pages + 4096;
            break;
        default:
            request.ifr_data = record;
        }
        if (ioctl(handle, 0x89F0 + offset, &request) == -1 && errno < 256)
            ++errors[errno];
    }
    return failing && hostile_mark_failing("0") != 0;
}

int main(int argc, char **argv) {
    return hostile_main(argc, argv, "ioctl-hostile", "requests", worker);
}
