// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Where the board's state file is: the path that each launcher takes for it,
// and the file's folder, reached by the checked walk (path_walk.h) and made
// when it is missing, and removed again when nothing was kept there. libc
// only: board-sim's preloaded driver reaches it on every request.
#pragma once

#include "owned_fd.h"
#include "text_room.h"

#include <climits>
#include <cstddef>
#include <sys/types.h>

// Whose state file: board-sim's, or board-vm's, which keeps one of its own.
struct board_launcher {
    const char *name;
    const char *state_variable;
};
inline constexpr board_launcher board_sim_launcher = {"board-sim", "BOARD_SIM_STATE"};
inline constexpr board_launcher board_vm_launcher = {"board-vm", "BOARD_VM_STATE"};

// The state file to use: $STATE_VARIABLE, else $XDG_STATE_HOME/NAME/state,
// else ~/.local/state/NAME/state. board_session_begin makes its folder.
bool board_state_path(text_room path, const board_launcher &launcher, text_room error);

// The state file's place: its folder, once reached, and its name there.
struct state_place {
    owned_fd folder;            // all in the folder is used through it
    char path[PATH_MAX];        // the state file itself, every symbolic link followed
    char name[NAME_MAX + 1];    // its name in its folder
    char shown[message_size];   // the path as messages show it
    char made_folder[PATH_MAX]; // the first folder made for it, or ""
};

// Takes `path` as the place's, not yet reached; false when it is too long.
bool state_place_begin(state_place *place, const char *path, text_room error);
// Walks `path` to the state file, making its folders first when
// `make_folders`, and takes the folder that it reached. A missing folder
// without `make_folders` is no failure: the file is missing too, and the
// place has no folder.
bool state_place_reach(state_place *place, const char *path, bool make_folders, text_room error);
// Lets the folder go and, unless `keep_made`, removes the folders made for
// the file, the deepest first, as long as they are empty.
void state_place_end(state_place *place, bool keep_made);

// What a message calls a file that is not a regular one.
const char *file_type(mode_t mode);
