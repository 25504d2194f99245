// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* Checks how the emulated board's driver controls read and write:
     race CONTROL WRITE_A READ_A WRITE_B READ_B COUNT  a child writes WRITE_A
         and WRITE_B in turn while the parent reads CONTROL COUNT times, three
         bytes at a time; prints "torn=N" for the reads that were neither
         READ_A nor READ_B, what the control shows after each write
     offset CONTROL TEXT  writes TEXT at offset 5 (after a seek); prints
         "result=R errno=E"
     nul CONTROL TEXT     writes TEXT with a NUL and more after it; prints
         "result=R errno=E"
   The texts are written as they are (use $'...' for newlines). */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static void report(ssize_t result) {
    printf("result=%d errno=%d\n", (int)result, result < 0 ? errno : 0);
}

static bool write_text(const char *control, const char *text) {
    const int fd = open(control, O_WRONLY);
    const bool written = fd >= 0 && write(fd, text, strlen(text)) == (ssize_t)strlen(text);
    if (fd >= 0)
        close(fd);
    return written;
}

static int race(const char *control, char **texts, int count) {
    /* the control holds one of the two texts before any read */
    if (!write_text(control, texts[0])) {
        perror("control-check: write");
        return 1;
    }
    const pid_t writer = fork();
    if (writer == 0) {
        for (unsigned turn = 1;; ++turn)
            if (!write_text(control, texts[turn % 2 ? 2 : 0]))
                _exit(1);
    }
    int torn = 0;
    for (int i = 0; i < count; ++i) {
        char text[8192];
        size_t length = 0;
        const int fd = open(control, O_RDONLY);
        if (fd < 0)
            break;
        ssize_t got = 0;
        while (length + 3 < sizeof text && (got = read(fd, text + length, 3)) > 0)
            length += (size_t)got;
        if (got < 0)
            fprintf(stderr, "control-check: read: %s\n", strerror(errno));
        close(fd);
        text[length] = '\0';
        if (strcmp(text, texts[1]) != 0 && strcmp(text, texts[3]) != 0 && ++torn == 1)
            fprintf(stderr, "control-check: a read gave [%s]\n", text);
    }
    kill(writer, SIGKILL);
    waitpid(writer, NULL, 0);
    printf("torn=%d\n", torn);
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 8 && strcmp(argv[1], "race") == 0)
        return race(argv[2], argv + 3, atoi(argv[7]));
    if (argc == 4 && (strcmp(argv[1], "offset") == 0 || strcmp(argv[1], "nul") == 0)) {
        const int fd = open(argv[2], O_WRONLY);
        if (fd < 0) {
            perror("control-check: open");
            return 1;
        }
        if (strcmp(argv[1], "offset") == 0) {
            /* a text written at some place after the control's start */
            if (lseek(fd, 5, SEEK_SET) != 5) {
                perror("control-check: lseek");
                return 1;
            }
            report(write(fd, argv[3], strlen(argv[3])));
        } else {
            char text[512];
            const size_t length = strlen(argv[3]);
            if (length + 8 > sizeof text)
                return 2;
            memcpy(text, argv[3], length);
            memcpy(text + length, "\0junk\n", 6);
            report(write(fd, text, length + 6));
        }
        return 0;
    }
    fprintf(stderr, "usage: control-check race CONTROL WRITE_A READ_A WRITE_B READ_B COUNT\n"
                    "       control-check offset|nul CONTROL TEXT\n");
    return 2;
}
