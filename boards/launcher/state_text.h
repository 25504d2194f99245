// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The board's state as text, as a state file holds it and the board's driver
// gives it (board_text.h writes it): read whole, or set one "key=value" at a
// time, with a message for whatever is wrong in it. libc only.
#pragma once

#include "board_model.h"
#include "board_text.h"
#include "text_room.h"

#include <cstddef>

// The first line of every state file; no other file is ever replaced.
inline constexpr char state_file_header[] = BOARD_STATE_HEADER;

// Applies "key=value"; on failure says why in `error`.
bool board_state_set(board_state *state, const char *assignment, text_room error);
// Reads a whole state's text, as a state file or the board's driver holds
// it; `source` names it in a message. Every key must have its value.
bool board_state_read(board_state *state, char *text, size_t length, const char *source,
                      text_room error);
// Whether a text begins with the state file's header line, ended by LF or
// CR LF.
bool begins_as_state_text(const char *text, size_t length);
