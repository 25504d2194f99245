// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* Issues one request on "egiga0" whose ifr_data is an address the caller
   cannot use, and prints "result=R errno=E".
   usage: ioctl-address REQUEST null|low|kernel|read-only */
#include <errno.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: ioctl-address REQUEST null|low|kernel|read-only\n");
        return 2;
    }
    char *address = NULL;
    if (strcmp(argv[2], "low") == 0)
        address = (char *)16;
    else if (strcmp(argv[2], "kernel") == 0)
        address = (char *)0xc0000000ul; /* the kernel's half on a 32-bit ARM */
    else if (strcmp(argv[2], "read-only") == 0)
        address = mmap(NULL, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    else if (strcmp(argv[2], "null") != 0)
        return 2;
    struct ifreq request;
    memset(&request, 0, sizeof request);
    strcpy(request.ifr_name, "egiga0");
    request.ifr_data = address;
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    const int result = ioctl(handle, strtoul(argv[1], NULL, 0), &request);
    printf("result=%d errno=%d\n", result, result == -1 ? errno : 0);
    return 0;
}
