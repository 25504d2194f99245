// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_report.h"

#include "board_channel_words.h"
#include "quote.h"

#include <cstdio>

namespace {

// A row matches by its word and the space after it, then bounds the number that follows, so
// "signal 0" finds its row and is still refused.
struct status_word {
    const char *word;
    run_status::kind how;
    unsigned least, most;
};

constexpr status_word status_words[] = {
    {CHANNEL_STATUS_EXIT " ", run_status::kind::exited, 0, 255},
    {CHANNEL_STATUS_SIGNAL " ", run_status::kind::signalled, 1, 64},
    {CHANNEL_STATUS_CANNOT_RUN " ", run_status::kind::not_started, 1, 4095},
    {CHANNEL_STATUS_TIME_LIMIT " ", run_status::kind::timed_out, 1, 999999},
};

// A number of decimal digits alone, from `least` to `most`.
bool read_number(std::string_view text, unsigned least, unsigned most, unsigned &number) {
    // Seven digits cover the largest bound, 999999, and keep the value at most 9999999, so the sum
    // cannot overflow. Leading zeros count towards the seven: "007" reads as 7.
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
    // Each byte takes at most four.
    std::string shown(4 * text.size() + 1, '\0');
    // The buffer starts at its largest size and is then cut to the length that quote returns.
    shown.resize(quote(text_room(shown.data(), shown.size()), text.data(), text.size(),
                       lines ? quote_form::lines : quote_form::text));
    return shown;
}

failure read_run_status(const std::string &text, run_status &status) {
    const auto unknown = [&] {
        return failure("the board ended the run with a status that no run ends with: '" +
                       printable(text) + "'");
    };
    // This word carries no number, so the whole text must match.
    if (text == CHANNEL_STATUS_POWER) {
        status = {run_status::kind::power_gone, 0};
        return {};
    }
    for (const status_word &word : status_words) {
        const std::string_view start = word.word;
        // A text shorter than the word compares unequal, so the substr below starts within the
        // text.
        if (text.compare(0, start.size(), start) != 0)
            continue;
        // The kind, and perhaps the number, is written before the range check, so a failure can
        // leave `status` changed.
        status.how = word.how;
        if (!read_number(std::string_view(text).substr(start.size()), word.least, word.most,
                         status.number))
            return unknown();
        return {};
    }
    return unknown();
}
