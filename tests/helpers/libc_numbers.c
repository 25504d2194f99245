// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* What this machine's libc reads: for each NUL-terminated text on standard
   input, one line "atoi strtoul" with atoi(text) and strtoul(text, NULL, 0). */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    char text[4096];
    size_t length = 0;
    for (int c; (c = getchar()) != EOF;) {
        if (length == sizeof text - 1) {
            fprintf(stderr, "libc-numbers: text too long\n");
            return 2;
        }
        text[length++] = (char)c;
        if (c == '\0') {
            printf("%d %lu\n", atoi(text), strtoul(text, NULL, 0));
            length = 0;
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
