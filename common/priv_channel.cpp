// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "priv_channel.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

static_assert(sizeof(PRIV_INTERFACE) <= IFNAMSIZ);

int priv_open() {
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    if (handle < 0 || handle > STDERR_FILENO)
        return handle;
    // A closed standard stream gave the socket its number: move the socket
    // above the three, so that the stream stays closed.
    const int moved = fcntl(handle, F_DUPFD, STDERR_FILENO + 1);
    close(handle);
    return moved;
}

void priv_request(int handle, unsigned long kind, void *record) {
    ifreq request;
    memset(&request, 0, sizeof request);
    strcpy(request.ifr_name, PRIV_INTERFACE);
    request.ifr_data = static_cast<char *>(record);
    if (ioctl(handle, kind, &request) == -1)
        perror("ioctl");
}
