// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// How board-vm's layers say that something failed: the message, in the
// words that board-vm prints it in, and nothing when all went well. It must
// be looked at; only board-vm's main ends the process with it.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

class [[nodiscard]] failure {
  public:
    // Nothing failed.
    failure() = default;
    explicit failure(std::string message) : message_(std::move(message)) {}
    // `what` failed for the reason that errno holds.
    static failure from_errno(const std::string &what) {
        return failure(what + ": " + strerror(errno));
    }
    // The refusal of a walk (path_walk.h) when there is one, else `what`
    // failed for the reason that errno holds.
    static failure refused_or_errno(const char *refused, const std::string &what) {
        return refused[0] != '\0' ? failure(refused) : from_errno(what);
    }

    explicit operator bool() const {
        return !message_.empty();
    }
    const std::string &message() const {
        return message_;
    }

  private:
    std::string message_;
};
