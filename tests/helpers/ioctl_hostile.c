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
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

static uint32_t state;

static uint32_t next(void) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

static void random_name(char *name) {
    static const char *const names[] = {"egiga0", "egiga1", "lo", "", "egiga", "EGIGA0"};
    memset(name, 0, IFNAMSIZ);
    switch (next() % 4) {
    case 0:
    case 1: /* mostly the board's own, sometimes with bytes after its end */
        strcpy(name, "egiga0");
        if (next() % 2)
            for (size_t i = 7; i < IFNAMSIZ; ++i)
                name[i] = (char)next();
        break;
    case 2:
        strcpy(name, names[next() % (sizeof names / sizeof names[0])]);
        break;
    default:
        for (size_t i = 0; i < IFNAMSIZ; ++i)
            name[i] = (char)next();
    }
}

/* Marks this process for fault injection, or clears the mark; a marked
   write may itself be failed, so it is tried until it holds. */
static int mark_failing(const char *mark) {
    for (int tries = 0; tries < 1000; ++tries) {
        const int fd = open("/proc/self/make-it-fail", O_WRONLY);
        if (fd < 0)
            continue;
        const ssize_t written = write(fd, mark, 1);
        close(fd);
        if (written == 1)
            return 0;
    }
    return -1;
}

static int worker(unsigned seed, unsigned count, int failing, unsigned *errors) {
    /* The record sits against an unmapped page, so a copy past it faults. */
    char *pages = mmap(NULL, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED || mprotect(pages + 4096, 4096, PROT_NONE) != 0)
        return 1;
    state = seed * 2654435761u + 1;
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    /* Its memory all in place first: a page fault of its own that met an
       injected failure would end it, and test nothing of the driver. */
    if (failing && (mlockall(MCL_CURRENT | MCL_FUTURE) != 0 || mark_failing("1") != 0))
        return 1;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned offset = next() % 16;
        const unsigned size = 1 + next() % 16;
        char *record = pages + 4096 - size;
        for (unsigned b = 0; b < size; ++b)
            record[b] = (char)next();
        /* Never the stop: it would end the run this counts. */
        if (offset == 9 && size >= 8 && record[0] == 0)
            record[0] = 8;
        struct ifreq request;
        memset(&request, 0, sizeof request);
        random_name(request.ifr_name);
        switch (next() % 10) {
        case 0:
            request.ifr_data = NULL;
            break;
        case 1: /* the kernel's half: never the caller's to hand over */
            request.ifr_data = (char *)(uintptr_t)(0xc0000000u | next());
            break;
        case 2: /* below where programs are mapped */
            request.ifr_data = (char *)(uintptr_t)(next() % 0x8000);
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
    return failing && mark_failing("0") != 0;
}

int main(int argc, char **argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && strcmp(argv[4], "failing") != 0)) {
        fprintf(stderr, "usage: ioctl-hostile SEED PROCESSES COUNT [failing]\n");
        return 2;
    }
    const unsigned seed = (unsigned)strtoul(argv[1], NULL, 0);
    const unsigned processes = (unsigned)strtoul(argv[2], NULL, 0);
    const unsigned count = (unsigned)strtoul(argv[3], NULL, 0);
    const int failing = argc == 5;
    int failed = 0;
    for (unsigned p = 0; p < processes; ++p) {
        if (fork() == 0) {
            unsigned errors[256] = {0};
            const int status = worker(seed + p, count, failing, errors);
            for (unsigned e = 0; e < 256; ++e)
                if (errors[e] != 0)
                    printf("process=%u errno=%u count=%u\n", p, e, errors[e]);
            fflush(stdout);
            _exit(status);
        }
    }
    for (unsigned p = 0; p < processes; ++p) {
        int status = 0;
        if (wait(&status) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = 1;
    }
    printf("requests=%u\n", processes * count);
    return failed;
}
