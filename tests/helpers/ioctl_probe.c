// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* Issues one ioctl on a socket, as a tool would, and prints what came back:
   "result=R errno=E data=HEX", HEX being all 64 bytes of the buffer that
   ifr_data points at. The buffer starts with RECORD (hex) and is filled with
   0xaa after it, so a reply written past the record shows. With ERRNO,
   errno holds that number before the call and E is errno as the call left
   it, success or not, to show that a call that succeeds leaves errno alone.
   usage: ioctl-probe INTERFACE REQUEST [RECORD [ERRNO]] */
#include <errno.h>
#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

int main(int argc, char **argv) {
    if (argc < 3 || strlen(argv[1]) >= IFNAMSIZ) {
        fprintf(stderr, "usage: ioctl-probe INTERFACE REQUEST [RECORD]\n");
        return 2;
    }
    unsigned char data[64];
    memset(data, 0xaa, sizeof data);
    const char *record = argc > 3 ? argv[3] : "";
    for (size_t i = 0; record[2 * i] != '\0' && record[2 * i + 1] != '\0' && i < sizeof data; ++i) {
        unsigned int byte = 0;
        sscanf(record + 2 * i, "%2x", &byte);
        data[i] = (unsigned char)byte;
    }
    struct ifreq request;
    memset(&request, 0, sizeof request);
    strcpy(request.ifr_name, argv[1]);
    request.ifr_data = (char *)data;
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    const unsigned long number = strtoul(argv[2], NULL, 0);
    const int errno_before = argc > 4 ? atoi(argv[4]) : 0;
    errno = errno_before;
    const int result = ioctl(handle, number, &request);
    const int errno_after = errno;
    printf("result=%d errno=%d data=", result,
           argc > 4 || result == -1 ? errno_after : 0);
    for (size_t i = 0; i < sizeof data; ++i)
        printf("%02x", data[i]);
    printf("\n");
    return 0;
}
