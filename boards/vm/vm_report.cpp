// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_report.h"

#include <cstdio>

namespace {

struct status_word {
    const char *word;
    run_status::kind how;
    unsigned least, most;
};

constexpr status_word status_words[] = {
    {"exit ", run_status::kind::exited, 0, 255},
    {"signal ", run_status::kind::signalled, 1, 64},
    {"cannot-run ", run_status::kind::not_started, 1, 4095},
    {"time-limit ", run_status::kind::timed_out, 1, 999999},
};

// A number of decimal digits alone, from `least` to `most`.
bool read_number(std::string_view text, unsigned least, unsigned most, unsigned &number) {
    if (text.empty() || text.size() > 7)
        return false;
    unsigned value = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(digit - '0');
    }
    number = value;
    return value >= least && value <= most;
}

} // namespace

std::string printable(std::string_view text, bool lines) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x20 && byte < 0x7f && byte != '\\') || (lines && byte == '\n')) {
            shown += c;
            continue;
        }
        char quoted[5];
        snprintf(quoted, sizeof quoted, "\\x%02x", byte);
        shown += quoted;
    }
    return shown;
}

failure read_run_status(const std::string &text, run_status &status) {
    const auto unknown = [&] {
        return failure("the board ended the run with a status that no run ends with: '" +
                       printable(text) + "'");
    };
    if (text == "power") {
        status = {run_status::kind::power_gone, 0};
        return {};
    }
    for (const status_word &word : status_words) {
        const std::string_view start = word.word;
        if (text.compare(0, start.size(), start) != 0)
            continue;
        status.how = word.how;
        if (!read_number(std::string_view(text).substr(start.size()), word.least, word.most,
                         status.number))
            return unknown();
        return {};
    }
    return unknown();
}
