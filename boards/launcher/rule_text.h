// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The per-run rules' text, KIND[:OP]=VALUE items that make the simulated
// driver refuse, misreport or write chosen bytes, and the stop mode, with the
// launchers' messages for what is wrong in them. The launchers check them
// before anything runs; board-sim's preloaded driver reads them again.
#pragma once

#include "board_model.h"

#include <cstddef>

// Room for one message, with a quoted piece of the input cut to fit.
inline constexpr size_t message_size = 512;

// Adds the rules of a comma-separated list such as "standby:3=EIO,clock=ENODEV".
bool rules_parse_list(board_rules *rules, board_rule_action action, const char *list, char *error);
// "halt" or "return".
bool rules_parse_stop(board_rules *rules, const char *mode, char *error);

// Quotes `text` into `out` for a message: bytes that are not printable are
// written as \xNN, and a long text is cut with "...".
void quote_text(char *out, size_t size, const char *text);
