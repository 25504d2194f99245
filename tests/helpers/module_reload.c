// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* Unloads the module NAME and loads it again from FILE, CYCLES times, as fast
   as the kernel lets it: a module in use (a file of its open) is not
   unloaded, so the unload is tried again, a millisecond later, until it is
   free, for ten seconds at most each time. Prints "reloads=N busy=M", M the refused unloads.
   usage: module-reload NAME FILE CYCLES */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int unload(const char *name, unsigned long *busy) {
    const time_t give_up = time(NULL) + 10;
    while (syscall(SYS_delete_module, name, O_NONBLOCK) != 0) {
        if (errno != EWOULDBLOCK || time(NULL) > give_up) {
            perror("delete_module");
            return -1;
        }
        ++*busy;
        usleep(1000);
    }
    return 0;
}

static int load(const char *file) {
    const int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || syscall(SYS_finit_module, fd, "", 0) != 0) {
        perror("finit_module");
        return -1;
    }
    close(fd);
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: module-reload NAME FILE CYCLES\n");
        return 2;
    }
    const unsigned long cycles = strtoul(argv[3], NULL, 0);
    unsigned long reloads = 0, busy = 0;
    while (reloads < cycles && unload(argv[1], &busy) == 0 && load(argv[2]) == 0)
        ++reloads;
    printf("reloads=%lu busy=%lu\n", reloads, busy);
    return reloads == cycles ? 0 : 1;
}
