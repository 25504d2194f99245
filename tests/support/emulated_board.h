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

process_result run_on_emulated_board(const target &t, const std::string &state,
                                     const std::string &log, const std::string &tool,
                                     const std::vector<std::string> &args,
                                     const std::vector<std::string> &vm_options,
                                     output standard_output);

} // namespace board_test
