// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_descriptor.h"

#include <cerrno>
#include <unistd.h>

// Closes descriptors and moves whole texts through them, going again when a signal interrupts a
// read or write. The destructor and the move assignment of unique_fd both close through reset,
// which keeps errno.
void unique_fd::reset(int fd) {
    // A descriptor closed on the way out of a failure keeps its reason.
    const int saved = errno;
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    errno = saved;
}

failure write_whole(int fd, std::string_view text, const std::string &what) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return failure::from_errno(what);
        done += static_cast<size_t>(put);
    }
    return {};
}

failure read_whole(int fd, std::string &text, const std::string &what) {
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // What came before the error stays in the text, after whatever the caller had there.
        if (got < 0)
            return failure::from_errno(what);
        if (got == 0)
            return {};
        text.append(chunk, static_cast<size_t>(got));
    }
}
