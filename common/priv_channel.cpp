// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "priv_channel.h"

#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

static_assert(sizeof(PRIV_INTERFACE) <= IFNAMSIZ);

int priv_open() {
    return socket(AF_INET, SOCK_DGRAM, 0);
}

void priv_request(int handle, unsigned long kind, void *record) {
    ifreq request;
    memset(&request, 0, sizeof request);
    strcpy(request.ifr_name, PRIV_INTERFACE);
    request.ifr_data = static_cast<char *>(record);
    if (ioctl(handle, kind, &request) == -1)
        perror("ioctl");
}
