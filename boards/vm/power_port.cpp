// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "power_port.h"

#include <cerrno>
#include <unistd.h>

power_notice power_reader::read(int fd) {
    char chunk[64];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    ended_ = ended_ || got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
    if (got > 0)
        pending_.append(chunk, static_cast<size_t>(got));
    power_notice notice = power_notice::none;
    for (size_t end;
         notice == power_notice::none && (end = pending_.find('\n')) != std::string::npos;) {
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        if (line == "stop")
            notice = power_notice::stop;
        else if (line == "halt")
            notice = power_notice::halt;
        else if (line == "restart")
            notice = power_notice::restart;
    }
    return notice;
}
