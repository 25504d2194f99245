// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "power_port.h"

#include "board_text.h"

#include <cerrno>
#include <unistd.h>

// A stop's notice: the driver's whole log, the state, the lines dropped, the
// stop and their heads.
static_assert(CHANNEL_NOTICE_MAX >=
              BOARD_LOG_MAX + BOARD_STATE_TEXT_MAX + 64 + 4 * CHANNEL_HEAD_MAX);

namespace {

// The fields a board says on the port.
bool told_on_the_port(channel_field field) {
    switch (field) {
    case CHANNEL_STATE_AFTER:
    case CHANNEL_LOG:
    case CHANNEL_LOG_DROPPED:
    case CHANNEL_STOPPED:
    case CHANNEL_PROCESSOR:
        return true;
    default:
        return false;
    }
}

} // namespace

power_reader::power_reader() {
    channel_reader_init(&reader_);
}

void power_reader::refuse(const std::string &why) {
    fault_ = why;
    ended_ = true;
    held_.clear();
    value_.clear();
    value_.shrink_to_fit();
}

power_notice power_reader::read_notice(int fd) {
    const power_notice before = told_;
    char chunk[4096];
    // A whole notice is there in one call, and a board that goes on
    // writing does not hold the caller.
    for (size_t read_now = 0; !ended_ && read_now <= CHANNEL_NOTICE_MAX;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            break;
        if (got <= 0) {
            ended_ = true;
            break;
        }
        read_now += static_cast<size_t>(got);
        // One notice is all a board says: what comes after it is dropped.
        if (told_ == power_notice::none)
            take(chunk, static_cast<size_t>(got));
    }
    return told_ != before ? told_ : power_notice::none;
}

void power_reader::take(const char *data, size_t length) {
    for (size_t at = 0; told_ == power_notice::none;) {
        channel_event event;
        const size_t used = channel_take(&reader_, data + at, length - at, &event);
        at += used;
        // A value longer than the bound is refused by its head, before it comes.
        const size_t coming = event.kind == CHANNEL_PIECE ? reader_.left : 0;
        if (taken_ + used + coming > CHANNEL_NOTICE_MAX) {
            refuse("the board sent its power controller more than " +
                   std::to_string(CHANNEL_NOTICE_MAX) + " bytes in one notice");
            return;
        }
        taken_ += used;
        if (event.kind == CHANNEL_MORE)
            return;
        // Each field once: a stop holds three, and a notice ends with the fourth.
        if (event.kind == CHANNEL_BAD || !told_on_the_port(event.field) ||
            has_field(held_, event.field)) {
            refuse("the board sent its power controller what is no notice");
            return;
        }
        if (event.kind == CHANNEL_PIECE) {
            if (value_.empty())
                value_.reserve(event.length + reader_.left);
            value_.append(event.piece, event.length);
            continue;
        }
        if (event.field == CHANNEL_STOPPED) {
            told_ = power_notice::stop;
        } else if (event.field == CHANNEL_PROCESSOR) {
            if (value_ != CHANNEL_PROCESSOR_HALT && value_ != CHANNEL_PROCESSOR_RESTART) {
                refuse("the board sent its power controller what is no notice");
                return;
            }
            told_ = value_ == CHANNEL_PROCESSOR_HALT ? power_notice::halt : power_notice::restart;
        } else {
            held_.push_back({event.field, std::move(value_)});
        }
        value_.clear();
    }
}
