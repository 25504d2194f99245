// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* Runs a program with an empty argument list, as a careless caller might. */
#include <stdio.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: exec-empty-argv PROGRAM\n");
        return 2;
    }
    char *no_arguments[] = {NULL};
    execve(argv[1], no_arguments, environ);
    perror("exec-empty-argv: execve");
    return 127;
}
