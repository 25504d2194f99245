// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// A file descriptor with one owner, which closes it when it goes: handed on
// by moving, never copied. Header only and libc only, for board-sim's
// preloaded driver too.
#pragma once

#include <cerrno>
#include <unistd.h>

class owned_fd {
  public:
    owned_fd() = default;
    explicit owned_fd(int fd) : fd_(fd) {}
    owned_fd(owned_fd &&other) : fd_(other.release()) {}
    owned_fd &operator=(owned_fd &&other) {
        reset(other.release());
        return *this;
    }
    owned_fd(const owned_fd &) = delete;
    owned_fd &operator=(const owned_fd &) = delete;
    ~owned_fd() {
        reset();
    }

    int get() const {
        return fd_;
    }
    bool is_open() const {
        return fd_ >= 0;
    }
    // Gives the descriptor up to the caller, who closes it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held, if any, and holds `fd`; errno is kept, so
    // that a failure can still say why after its descriptor is closed.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            const int number = errno;
            ::close(fd_);
            errno = number;
        }
        fd_ = fd;
    }
    // Closes it and says whether that worked, for a file just written: a
    // file system may report a failed write only here.
    bool close() {
        const int fd = release();
        return fd < 0 || ::close(fd) == 0;
    }

  private:
    int fd_ = -1;
};
