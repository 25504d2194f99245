// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The per-run rules that make the simulated driver refuse, misreport, write
// chosen bytes or keep running after the stop command. The launcher checks
// them from its options; the preloaded driver reads them from the environment.
#pragma once

#include "board_model.h"

#include <cstddef>

// Room for one message, with a quoted piece of the input cut to fit.
inline constexpr size_t sim_error_size = 512;

// The environment variables that carry the rules from the launcher to the driver.
inline constexpr const char *rules_refuse_variable = "BOARD_SIM_REFUSE";
inline constexpr const char *rules_result_variable = "BOARD_SIM_RESULT";
inline constexpr const char *rules_reply_variable = "BOARD_SIM_REPLY";
inline constexpr const char *rules_stop_variable = "BOARD_SIM_STOP";

// Adds the rules of a comma-separated list such as "standby:3=EIO,clock=ENODEV".
bool sim_rules_parse(board_rules *rules, board_rule_action action, const char *list, char *error);
// "halt" or "return".
bool sim_rules_parse_stop(board_rules *rules, const char *mode, char *error);
// The rules of BOARD_SIM_REFUSE, BOARD_SIM_RESULT, BOARD_SIM_REPLY and BOARD_SIM_STOP.
bool sim_rules_from_environment(board_rules *rules, char *error);

// Quotes `text` into `out` for a message: bytes that are not printable are
// written as \xNN, and a long text is cut with "...".
void sim_quote(char *out, size_t size, const char *text);
