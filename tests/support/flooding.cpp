// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "flooding.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace board_test {

// Fills a descriptor without blocking and counts the bytes accepted. The pattern must not be
// empty; SIGPIPE stays ignored and the descriptor non-blocking afterwards.
size_t flood(int fd, const std::string &pattern, size_t most, int quiet_ms) {
    signal(SIGPIPE, SIG_IGN);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string text;
    while (text.size() < 65536)
        text += pattern;
    size_t taken = 0;
    while (taken < most) {
        // Keeps the pattern unbroken after a short write: 10 bytes taken of a 3-byte pattern
        // resume at offset 1.
        const size_t at = taken % pattern.size();
        const ssize_t put = write(fd, text.data() + at, std::min(text.size() - at, most - taken));
        if (put > 0) {
            taken += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN)
            break;
        pollfd room = {fd, POLLOUT, 0};
        // Zero from poll means that no room came within quiet_ms.
        if (poll(&room, 1, quiet_ms) <= 0 || (room.revents & (POLLERR | POLLHUP)))
            break;
    }
    return taken;
}

} // namespace board_test
