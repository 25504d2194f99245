// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// A process of board-vm's own that it speaks with over a pipe or a socket
// pair: the child holds one end, the parent the other, and neither holds
// the other's.
#pragma once

#include "vm_descriptor.h"
#include "vm_failure.h"

#include <functional>

enum class child_link {
    pipe,        // the child writes, the parent reads
    socket_pair, // both ways
};

// Forks a child that runs `child` with its end of a new link and ends with
// the status that `child` returns; the parent's end is `parent_end`.
failure fork_child(child_link kind, unique_fd &parent_end,
                   const std::function<int(unique_fd child_end)> &child);
