// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The message for a text of the boards' controls that the model refused
// (board_text.h): one table from each reason to its words, for a state's
// assignments and for the rules' items alike. libc only.
#pragma once

#include "board_text.h"
#include "text_room.h"

// The refused text, taken apart as far as the model read it; each part
// NUL-terminated, "" where the text has none.
struct refused_text {
    const char *item;         // the whole of it
    const char *name;         // the key, or the rule's request kind
    const char *operation;    // the rule's operation code
    const char *value;        // what follows the '='
    const board_kind *kind;   // the rule's kind, when it is one of the board's
    board_rule_action action; // what the rule was to do
};

void parse_message(text_room out, board_parse_error error, const refused_text &text);
