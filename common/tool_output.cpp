// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "tool_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void exit_after_output(int status, const char *invoked_name, const char *own_name) {
    // errno is read only on failure: it then holds the reason the last write failed.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        const char *name =
            invoked_name != nullptr && invoked_name[0] != '\0' ? invoked_name : own_name;
        fprintf(stderr, "%s: write error: %s\n", name, strerror(errno));
        exit(1);
    }
    exit(status);
}
