// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// A board that serves other board-vm processes' runs over a socket, one at a
// time, booted again after a run that stopped it; and the board of a single
// run, served over a socket pair to the board-vm that asked for it. Both
// serve a run alike.
#pragma once

#include "vm_descriptor.h"
#include "vm_failure.h"
#include "vm_qemu.h"

#include <string>

// Boots a board for one run, reads the run's request from `client`, serves
// it and returns, the board gone.
void serve_one_run(const machine_parts &parts, unique_fd client);

// Keeps a board for the clients of the socket at `path`, in a server that
// goes on in the background, and returns to the caller once the board is up,
// or with why it is not. The server itself never returns.
failure serve(const machine_parts &parts, const std::string &path);

// Asks the server at `path` to end, with its board.
failure quit_server(const std::string &path);
