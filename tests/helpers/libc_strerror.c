// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* What this machine's libc calls each error: for each errno number given,
   one line with strerror(number), as perror would word it.
   usage: libc-strerror NUMBER... */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: libc-strerror NUMBER...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i)
        printf("%s\n", strerror(atoi(argv[i])));
    return fflush(stdout) == 0 ? 0 : 1;
}
