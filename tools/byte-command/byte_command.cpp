// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// byte-command: send command 8 with a one-byte value; prints nothing.
#include "number32.h"
#include "priv_channel.h"

#include <cstdlib>

namespace {

constexpr command_request set_byte_image = {COMMAND_SET_BYTE, 1, 1, 0, 0};

} // namespace

int main(int argc, char **argv) {
    command_request request = set_byte_image;
    // The value is used only when it is the one and only argument.
    if (argc == 2)
        request.data = strtoul32(argv[1]) & 0xFF;
    const int handle = priv_open();
    priv_request(handle, PRIV_COMMAND, &request);
    exit(0);
}
