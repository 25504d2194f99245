// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Generated command-line numbers, and what the libc of the build under test
// reads them as: the oracle of the tests that compare the tools' readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace board_test {

// The texts at the edges of the tools' ranges, with which every table starts.
std::vector<std::string> range_texts();

// The texts of the tools' ranges first, then digits of every length, signs,
// blanks, 0x and 0 prefixes, trailing text, and values around 2^31, 2^32,
// 2^63 and 2^64 in every base: `count` texts in all.
std::vector<std::string> generated_number_texts(unsigned seed, size_t count);

struct target;

struct libc_reading {
    int32_t atoi_value;
    uint32_t strtoul_value;
};

// A text as a build's libc reads it, with atoi and strtoul(text, NULL, 0), and
// as the tools' own readers built with that build read it.
struct number_reading {
    libc_reading libc;
    libc_reading tools;
};

// How a text starts, as the readers and disk-standby's own check tell texts
// apart: 0 a digit, 1 a blank, 2 a plus, 3 a minus, 4 anything else.
int start_kind(const std::string &text);

// Whether a reading is at a limit of its type, where a reader saturated.
bool saturated(const libc_reading &reading);

// The readings of build `t`, one run for all the texts; `folder` holds the
// run's input.
std::vector<number_reading> number_readings(const target &t, const std::vector<std::string> &texts,
                                            const std::string &folder);
// The libc's readings of the build under test.
std::vector<libc_reading> libc_readings(const std::vector<std::string> &texts,
                                        const std::string &folder);

} // namespace board_test
