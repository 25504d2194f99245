// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// stop-request: ask the board to stop. Serving the request stops the system,
// so getting control back at all means it did not.
#include "priv_channel.h"
#include "tool_output.h"

#include <cstdio>

namespace {

constexpr const char *own_name = "stop-request";

constexpr command_request stop_image = {COMMAND_STOP, 1, 1, 0, 0x106};

} // namespace

int main(int, char **argv) {
    command_request request = stop_image;
    const int handle = priv_open();
    priv_request(handle, PRIV_COMMAND, &request);
    printf("Still here?\n");
    exit_after_output(1, argv[0], own_name);
}
