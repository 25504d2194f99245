// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// How the launchers, board-sim's driver and board-vm's report show a text
// that came from outside, by one rule: printable ASCII as it is, and the
// backslash and every other byte as \xNN, so that what they print stays
// text, a message stays one line, and every byte can be told. libc only.
#pragma once

#include "text_room.h"

#include <cstddef>

enum class quote_form {
    piece, // a piece of the input within a message: cut after 40 bytes, with "..."
    name,  // a file's name: whole, and between single quotes once a byte is escaped
    text,  // a whole text, its line ends escaped too
    lines, // a whole text of lines: its line ends kept
};

// Writes `length` bytes of `text` into `out` in `form`, cut to its room;
// returns the length written.
size_t quote(text_room out, const char *text, size_t length, quote_form form);
// The same for a NUL-terminated text.
size_t quote(text_room out, const char *text, quote_form form);
