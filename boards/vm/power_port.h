// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The board's power controller's port, its third serial port: what the
// egiga0 driver tells board-vm there, in the channel's fields
// (channel/board_channel.h). A stop brings what the board holds as its power
// goes; a processor that halts or restarts says which. The board is not
// trusted: a notice has a bound, and a board that overruns it, or sends what
// is no notice, has the port ended on it.
#pragma once

#include "vm_link.h"

#include <string>

// What the driver tells: the board stops, or its processor halts or
// restarts, after which nothing comes from it.
enum class power_notice { none, stop, halt, restart };

class power_reader {
  public:
    power_reader();
    // Reads what the board's end of the port has now (a non-blocking
    // descriptor); the notice, once one is whole. The port says nothing
    // after a notice: what comes later is read and dropped.
    power_notice read_notice(int fd);
    // Whether the port has ended: closed, broken, or refused for what the
    // board sent on it.
    bool ended() const {
        return ended_;
    }
    // Why the board's words on the port were refused, or "".
    const std::string &fault() const {
        return fault_;
    }
    // The bytes held of the notice being read: at most CHANNEL_NOTICE_MAX.
    size_t held_bytes() const {
        return taken_;
    }
    // What a stop brought: the board's state, its log and the lines dropped.
    const vm_message &held() const {
        return held_;
    }

  private:
    // Takes bytes of the port up to a whole notice, or refuses the port.
    void take(const char *data, size_t length);
    void refuse(const std::string &why);

    channel_reader reader_;
    vm_message held_;
    std::string value_;
    size_t taken_ = 0;
    power_notice told_ = power_notice::none;
    std::string fault_;
    bool ended_ = false;
};
