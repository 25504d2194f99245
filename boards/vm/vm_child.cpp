// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_child.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

// Makes the link before the fork, so that both processes inherit both ends, and each then closes
// the one that belongs to the other.
failure fork_child(child_link kind, unique_fd &parent_end,
                   const std::function<int(unique_fd child_end)> &child) {
    int ends[2];
    if (kind == child_link::pipe && pipe2(ends, O_CLOEXEC) != 0)
        return failure::from_errno("cannot make a pipe");
    if (kind == child_link::socket_pair &&
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return failure::from_errno("cannot make a socket pair");
    unique_fd parents(ends[0]), childs(ends[1]);
    const pid_t pid = fork();
    if (pid < 0)
        return failure::from_errno("cannot fork");
    if (pid == 0) {
        parents.reset();
        // _exit skips the exit handlers and leaves unflushed the stdio buffers copied from the
        // parent, which would otherwise be written twice.
        _exit(child(std::move(childs)));
    }
    parent_end = std::move(parents);
    return {};
}
