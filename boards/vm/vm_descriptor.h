// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// A descriptor that closes itself when its owner goes, and whole reads and
// writes on one, so that no path out of a function leaves one open.
#pragma once

#include "vm_failure.h"

#include <string>
#include <string_view>

class unique_fd {
  public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    ~unique_fd() {
        reset();
    }
    unique_fd(unique_fd &&other) noexcept : fd_(other.release()) {}
    unique_fd &operator=(unique_fd &&other) noexcept {
        reset(other.release());
        return *this;
    }
    unique_fd(const unique_fd &) = delete;
    unique_fd &operator=(const unique_fd &) = delete;

    int get() const {
        return fd_;
    }
    explicit operator bool() const {
        return fd_ >= 0;
    }
    // Hands the descriptor on; this one holds none after.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held, leaving errno as it was, and holds `fd`
    // instead.
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Writes all of `text` to `fd`, however many writes that takes; fails with
// `what` and the reason.
failure write_whole(int fd, std::string_view text, const std::string &what);

// Reads `fd` to its end, appending what comes to `text`; fails with `what`
// and the reason.
failure read_whole(int fd, std::string &text, const std::string &what);
