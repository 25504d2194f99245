// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The state file's lock: a file beside it, STATE.lock, since the state file
// itself is replaced by a new one on every change. It is opened only when it
// is a plain file of the caller's, never through a link, and a run waits for
// it a bounded time. libc only.
#pragma once

#include "owned_fd.h"
#include "state_path.h"
#include "text_room.h"

// How long a run waits for a state file that another process holds: until
// one process has held it this long, or this long in all.
inline constexpr int state_lock_give_up_seconds = 10;
inline constexpr int state_lock_most_seconds = 60;

// How a run says that it waits for the lock: in whose name, and once one
// process has held the lock how long.
struct board_lock_wait {
    const char *name; // nullptr: this program's own name
    int notice_ms;
};
// A launcher says it at once, so that a user knows why nothing happens.
inline constexpr board_lock_wait board_launcher_wait = {nullptr, 0};

struct state_lock {
    owned_fd fd;       // open while the lock is held
    bool made = false; // this run made the lock file
};

enum class lock_outcome {
    held,
    // The run that held it removed it meanwhile, and perhaps the folders it
    // made: the state file is to be reached again.
    moved,
    // On a read-only file system nothing can change the state file, so
    // nothing needs the lock.
    read_only,
    failed,
};

// Takes the lock beside the state file, whose folder `place` has reached.
lock_outcome state_lock_take(state_lock *lock, const state_place &place,
                             const board_lock_wait &wait, text_room error);
// Lets the lock go. A lock file that this run made goes too, unless
// `keep_file`, and while it is still held: a run that waits on it finds it
// gone once it has it, and takes the new one.
void state_lock_release(state_lock *lock, const state_place &place, bool keep_file);
