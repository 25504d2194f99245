// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// How this machine's libc and the tools' own readers read numbers, one process
// for a whole table: for each NUL-terminated text on standard input, one line
// "atoi strtoul atoi32 strtoul32" with atoi(text), strtoul(text, NULL, 0),
// and the tools' readers compiled as the tools are.
#include "number32.h"

#include <cstdio>
#include <cstdlib>

int main() {
    char text[4096];
    size_t length = 0;
    for (int c; (c = getchar()) != EOF;) {
        if (length == sizeof text - 1) {
            fprintf(stderr, "number-readers: text too long\n");
            return 2;
        }
        text[length++] = static_cast<char>(c);
        if (c == '\0') {
            printf("%d %lu %d %u\n", atoi(text), strtoul(text, nullptr, 0),
                   static_cast<int>(atoi32(text)), static_cast<unsigned>(strtoul32(text)));
            length = 0;
        }
    }
    return fflush(stdout) == 0 ? 0 : 1;
}
