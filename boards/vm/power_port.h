// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The board's power controller's port, its third serial port: what the
// egiga0 driver tells board-vm there, a notice at a time.
#pragma once

#include "vm_link.h"

#include <string>

// What the driver tells: the board stops, or its processor halts or
// restarts, after which nothing comes from it.
enum class power_notice { none, stop, halt, restart };

class power_reader {
  public:
    // Reads what the board's end of the port has now (a non-blocking
    // descriptor); the notice, once one is whole.
    power_notice read(int fd);
    // Whether the port has ended: closed, broken, or refused for what the
    // board sent on it.
    bool ended() const {
        return ended_;
    }
    // Why the board's words on the port were refused, or "".
    const std::string &fault() const {
        return fault_;
    }
    // The bytes held of a notice not yet whole.
    size_t held_bytes() const {
        return pending_.size();
    }

  private:
    std::string pending_;
    std::string fault_;
    bool ended_ = false;
};
