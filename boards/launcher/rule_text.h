// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The per-run rules' text, KIND[:OP]=VALUE items that make the simulated
// driver refuse, misreport or write chosen bytes, and the stop mode, with the
// launchers' messages for what is wrong in them. The launchers check them
// before anything runs; board-sim's preloaded driver reads them again.
#pragma once

#include "board_model.h"
#include "text_room.h"

// Adds the rules of a comma-separated list such as "standby:3=EIO,clock=ENODEV".
bool rules_parse_list(board_rules *rules, board_rule_action action, const char *list,
                      text_room error);
// "halt" or "return".
bool rules_parse_stop(board_rules *rules, const char *mode, text_room error);
