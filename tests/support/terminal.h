// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Running a program on a terminal of its own, as a user at a keyboard does:
// what it shows is read back, keys are typed once it shows what they answer,
// and the terminal can be resized while it runs.
#pragma once

#include "board_run.h"

#include <string>
#include <vector>

namespace board_test {

struct terminal_step {
    std::string wait_for;    // typed once the screen holds this
    std::string keys;        // then these are typed
    unsigned short rows = 0; // and, when not 0, the terminal resized
    unsigned short columns = 0;
};

struct terminal_result : process_result {
    std::string screen;     // everything the program wrote to the terminal
    bool timed_out = false; // a step waited in vain, or the program did not end
};

terminal_result run_on_terminal(const std::vector<std::string> &argv,
                                const std::vector<std::string> &environment, unsigned short rows,
                                unsigned short columns, const std::vector<terminal_step> &steps);

} // namespace board_test
