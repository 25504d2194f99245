// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// A board that serves other board-vm processes' runs over a socket, one at a
// time, booted again after a run that stopped it; and the board of a single
// run, served over a socket pair to the board-vm that asked for it.
#pragma once

#include "vm_machine.h"

#include <string>

// Boots a board for one run, reads the run's request from `fd`, serves it
// and ends with the board.
[[noreturn]] void serve_one_run(const machine_parts &parts, int fd);

// Keeps a board for the clients of the socket at `path`; returns to the
// caller's process once the board is up, the server going on in the
// background.
[[noreturn]] void serve(const machine_parts &parts, const std::string &path);

// Asks the server at `path` to end, with its board.
void quit_server(const std::string &path);
