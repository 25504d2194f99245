// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The third kind of target: the board's build of the tools on the emulated
// board, a real kernel whose egiga0 driver logs what reached it. Runs go
// through the board-vm server that the tests' fixture keeps up.
#pragma once

#include "board_run.h"

#include <map>
#include <string>

namespace board_test {

// Fills in a target from a board-target.txt that names a board-vm server.
void load_vm_target(target &t, std::map<std::string, std::string> &description);

bool on_emulated_board();

// board-vm's command line for a run; its report goes to LOG.report.
std::vector<std::string> emulated_board_command(const target &t, const std::string &state,
                                                const std::string &log, const std::string &tool,
                                                const std::vector<std::string> &args,
                                                const std::vector<std::string> &vm_options,
                                                output standard_output);

process_result run_on_emulated_board(const target &t, const std::string &state,
                                     const std::string &log, const std::string &tool,
                                     const std::vector<std::string> &args,
                                     const std::vector<std::string> &vm_options,
                                     output standard_output);

// A private board on the emulated board, with board-vm itself run on it
// through the tests' server, so that its own status and messages are seen.
class board_vm_run : public board {
  protected:
    process_result vm(const std::vector<std::string> &args, process_setup setup = {}) const;
    static process_setup with_input(const std::string &text);
};

// Skips the rest of a test that shows what only the simulator can, or only
// a target without a kernel of its own; `why` says what the kernel does.
#define SKIP_ON_EMULATED_BOARD(why)                                                                \
    do {                                                                                           \
        if (::board_test::on_emulated_board())                                                     \
            GTEST_SKIP() << "on the emulated board: " << (why);                                    \
    } while (false)

// A private board for the tests of board-sim's own launcher and state file,
// which the emulated board does not have: skipped there.
class board_sim_only : public board {
  protected:
    void SetUp() override {
        board::SetUp();
        SKIP_ON_EMULATED_BOARD("this is board-sim's own launcher, not the board");
    }
};

} // namespace board_test
