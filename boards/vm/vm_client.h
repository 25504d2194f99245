// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// A run as board-vm's user sees it: its request goes to a board (a server's,
// or one booted for this run alone), this process's standard input goes to
// the program, and the program's output comes to this process's standard
// output and error as the board writes it. With a terminal, the program has
// a terminal of its own on the board that follows this one's size.
#pragma once

#include "vm_failure.h"
#include "vm_link.h"
#include "vm_qemu.h"

#include <string>

// Notes which of the standard streams are closed and puts /dev/null in their
// place, so that no descriptor of board-vm's takes one; called first.
void hold_standard_streams();

// How this process's standard streams reach the run, worked out before it
// starts; `shell_on_terminal` when the run is the shell and standard input
// is a terminal.
struct client_streams {
    std::string words; // the "streams" field
    bool terminal = false;
};
client_streams streams_for(bool shell, const std::string &standard_output);

// The link to a board for one run: the server at `server`, or, without one,
// a board of this run's own, booted from `parts` by a child that serves
// this run alone and ends with it.
failure connect_to_board(vm_link &link, const std::string &server, const machine_parts &parts);

// Waits for the board's turn to serve this run (a server serves one at a
// time; a board of this run's own is booted first); fails with what went
// wrong when there is no board.
failure wait_for_board(vm_link &link);

// Sends the request and passes the run through, to its `report`. What the
// board could not do is in the report, as its error.
failure run_as_client(vm_link &link, const vm_message &request, const client_streams &streams,
                      vm_message &report);
