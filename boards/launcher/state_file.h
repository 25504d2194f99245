// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The board's state file: the model's state, kept from run to run as a real
// board keeps its settings. Shared by both launchers and board-sim's
// preloaded driver; libc only, so the driver adds nothing to a tool's process.
#pragma once

#include "board_model.h"
#include "board_text.h"
#include "rule_text.h"

#include <cstddef>

// The first line of every state file; no other file is ever replaced.
inline constexpr char state_file_header[] = BOARD_STATE_HEADER;

// Applies "key=value"; on failure writes a message into `error`.
bool board_state_set(board_state *state, const char *assignment, char *error);
// Reads a whole state's text, as a state file or the board's driver holds
// it; `source` names it in a message. Every key must have its value.
bool board_state_read(board_state *state, char *text, size_t length, const char *source,
                      char *error);

// The file holds board_state_format's text, the model's (board_model.h).

// Whose state file: board-sim's, or board-vm's, which keeps one of its own.
struct board_launcher {
    const char *name;
    const char *state_variable;
};
inline constexpr board_launcher board_sim_launcher = {"board-sim", "BOARD_SIM_STATE"};
inline constexpr board_launcher board_vm_launcher = {"board-vm", "BOARD_VM_STATE"};

// The state file to use: $STATE_VARIABLE, else $XDG_STATE_HOME/NAME/state,
// else ~/.local/state/NAME/state. board_session_begin makes its folder.
bool board_state_path(char *path, size_t size, const board_launcher &launcher, char *error);

// Holds the board's lock while the state is read and, if changed, written back.
struct board_session {
    int lock_fd;
    char path[4096]; // the state file itself, any symbolic link followed
};

// Follows a symbolic link to the file it names, makes the file's folder when
// it is missing, refuses anything but a regular file, and takes the lock.
bool board_session_begin(board_session *session, const char *path, char *error);
// A missing file is the board's first run and gives the defaults; a file that
// cannot be read or parsed is an error, never a silent reset.
bool board_session_load(board_session *session, board_state *state, char *error);
// Replaces the file whole, keeping its mode and owner; refuses a file that
// is not empty and does not begin with the state file's header.
bool board_session_save(board_session *session, const board_state *state, char *error);
void board_session_end(board_session *session);
