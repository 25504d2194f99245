// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// One run on a booted board, between the board's agent and the client that
// asked for it: the request and the input go to the board, the output and
// the report come back, within the run's deadlines and no faster than
// either side takes them.
#pragma once

#include "vm_link.h"
#include "vm_machine.h"

// How a run ended, as the machine saw it.
enum class run_end {
    reported,    // the agent sent the run's report
    stopped,     // the board stopped and its power is cut
    lost,        // the board ended or its channel broke: it is down
    client_gone, // the client went away: the board is down
};

// Serves one run on a booted board for the client at `client`: passes the
// request (stamped with this machine's clock, unless the board keeps its
// own) and the client's input to the agent, and the run's output and report
// back, with "stopped" when the board stopped. The power is cut as soon as a
// stopped board has reported, or after the grace a stop allows, and when the
// board's processor halts or restarts, or its words on the power port are
// refused. A stopped run's report holds the state and log that the driver's
// stop notice brought, whether or not the agent reported. The request is the
// client's, ended by "run".
run_end run_once(board_machine &machine, vm_link &client, vm_message request);
