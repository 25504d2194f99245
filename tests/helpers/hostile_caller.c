// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
#include "hostile_caller.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a caller's worker in several forked processes and gives it repeatable random numbers. Each
// child has its own copy of this state after the fork, so its sequence depends on its seed alone.
// A worker seeds before it draws, since a state of zero would yield only zeros.
static uint32_t state;

uint32_t hostile_next(void) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void hostile_seed(unsigned seed) {
    // Seed 0 gives state 1, which the shifts and XORs can change.
    state = seed * 2654435761u + 1;
}

/* A marked write may itself be failed, so it is tried until it holds. */
int hostile_mark_failing(const char *mark) {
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

int hostile_main(int argc, char **argv, const char *name, const char *unit,
                 hostile_worker *worker) {
    if (argc < 4 || argc > 5 || (argc == 5 && strcmp(argv[4], "failing") != 0)) {
        fprintf(stderr, "usage: %s SEED PROCESSES COUNT [failing]\n", name);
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
            // SEED 5 with three processes gives the workers seeds 5, 6 and 7.
            const int status = worker(seed + p, count, failing, errors);
            for (unsigned e = 0; e < 256; ++e)
                if (errors[e] != 0)
                    printf("process=%u errno=%u count=%u\n", p, e, errors[e]);
            // _exit() does not flush stdio, so the counts would be lost without this.
            fflush(stdout);
            _exit(status);
        }
    }
    for (unsigned p = 0; p < processes; ++p) {
        int status = 0;
        // Children are reaped in any order. A failed fork() leaves one wait() without a child,
        // which also counts as a failure.
        if (wait(&status) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = 1;
    }
    printf("%s=%u\n", unit, processes * count);
    return failed;
}
