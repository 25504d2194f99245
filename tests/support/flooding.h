// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Writing to a reader faster than it reads, to see how much it takes before
// it stops taking more.
#pragma once

#include <cstddef>
#include <string>

namespace board_test {

// Writes `pattern` into `fd` again and again, as far as it is taken, until
// it takes nothing for `quiet_ms` or `most` bytes are taken; returns how many
// were. A reader that has gone takes no more.
size_t flood(int fd, const std::string &pattern, size_t most, int quiet_ms = 1000);

} // namespace board_test
