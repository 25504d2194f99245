// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The refusal table: its test is in refusal_test.cpp, and each tool's file
// lists its own rows.
#pragma once

#include "board_run.h"

namespace board_test {

// A run on a board that refuses some requests with EIO: one report for each
// refused request, the run goes on, and the tool prints what the record held;
// the board keeps what the served requests did and nothing of the refused.
struct refusal_case : named_case {
    std::string refuse; // --refuse rules
    std::string tool;
    std::vector<std::string> args;
    std::string out;
    size_t refused;
    size_t requests;
    std::vector<std::string> state;   // afterwards, what differs from the defaults
    std::vector<std::string> options; // more of the board's options
};

class refusal : public board, public ::testing::WithParamInterface<refusal_case> {};

} // namespace board_test
