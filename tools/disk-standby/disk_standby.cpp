// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// disk-standby: set the disk standby timeout, or show the disk mask and the
// standby state.
#include "number32.h"
#include "priv_channel.h"
#include "tool_output.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *own_name = "disk-standby";

// Indexed by the low two bits of the state; the driver defines no state 3.
constexpr const char *state_names[4] = {"UNKNOWN", "ACTIVE", "STANDBY", "INVALID"};

constexpr uint32_t min_minutes = 5;
constexpr uint32_t max_minutes = 30;

constexpr const char usage[] = "Usage: %s [minutes]\n    5 minutes min, 30 minutes max\n";

} // namespace

int main(int argc, char **argv) {
    standby_request request;
    memset(&request, 0, sizeof request);
    const int handle = priv_open();

    if (argc <= 1) {
        request.op = STANDBY_GET_DISKS;
        priv_request(handle, PRIV_STANDBY, &request);
        printf("[%02x]%s%s\n", request.value, (request.value & 1) != 0 ? " hd0" : "",
               (request.value & 2) != 0 ? " hd1" : "");

        // The state request carries the mask the first reply left in `value`.
        request.op = STANDBY_GET_STATE;
        priv_request(handle, PRIV_STANDBY, &request);
        printf("[%02x] %s\n", request.value, state_names[request.value & 3]);
        exit_after_output(0, argv[0], own_name);
    }

    const char *minutes = argv[1];
    request.value = static_cast<uint32_t>(atoi32(minutes));
    if (!isdigit(static_cast<unsigned char>(minutes[0])) || request.value < min_minutes ||
        request.value > max_minutes) {
        fprintf(stderr, usage, argv[0]);
        exit(1);
    }
    request.op = STANDBY_SET_TIMEOUT;
    priv_request(handle, PRIV_STANDBY, &request);
    printf("OK (%d minutes)\n", static_cast<int>(request.value));
    exit_after_output(0, argv[0], own_name);
}
