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

} // namespace board_test
