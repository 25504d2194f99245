// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The board's state file: the model's state, kept from run to run as a real
// board keeps its settings. Shared by both launchers and board-sim's
// preloaded driver; libc only, so the driver adds nothing to a tool's process.
#pragma once

#include "board_model.h"
#include "board_text.h"
#include "rule_text.h"
#include "text_room.h"

#include <cstddef>

// The first line of every state file; no other file is ever replaced.
inline constexpr char state_file_header[] = BOARD_STATE_HEADER;

// Applies "key=value"; on failure writes a message into `error`.
bool board_state_set(board_state *state, const char *assignment, text_room error);
// Reads a whole state's text, as a state file or the board's driver holds
// it; `source` names it in a message. Every key must have its value.
bool board_state_read(board_state *state, char *text, size_t length, const char *source,
                      text_room error);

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
bool board_state_path(text_room path, const board_launcher &launcher, text_room error);

// How long a run waits for a state file that another process holds: until
// one process has held it this long, or this long in all.
inline constexpr int state_lock_give_up_seconds = 10;
inline constexpr int state_lock_most_seconds = 60;

// How a session says that it waits for the lock: in whose name, and once one
// process has held the lock how long.
struct board_lock_wait {
    const char *name; // nullptr: this program's own name
    int notice_ms;
};
// A launcher says it at once, so that a user knows why nothing happens.
inline constexpr board_lock_wait board_launcher_wait = {nullptr, 0};

// A session that only reads takes no lock and makes nothing: the file is
// only ever replaced whole, so a reader always sees one whole state.
enum class board_session_use { change, read };

// Holds the board's lock while the state is read and, if changed, written back.
struct board_session {
    board_session_use use;
    int folder_fd; // the state file's folder, once reached: all in it is used through it
    int lock_fd;
    bool made_lock;           // this session made the lock file
    bool kept;                // a state was written back
    char path[4096];          // the state file itself, every symbolic link followed
    char name[256];           // its name in its folder
    char shown[message_size]; // the path as messages show it
    char made_folder[4096];   // the first folder this session made, or ""
};

// Follows the symbolic links on the way to the file, and refuses anything
// that is not a state file, before anything is made. In a folder that every
// user shares, such as /tmp, it follows only the caller's links and the
// folder owner's, and uses only their files (path_walk.h). To change the
// state, it also makes the file's folder when it is missing and takes the
// lock, waiting for it a bounded time. On failure nothing it made is left.
bool board_session_begin(board_session *session, const char *path, text_room error,
                         board_session_use use = board_session_use::change,
                         const board_lock_wait &wait = board_launcher_wait);
// A missing file is the board's first run and gives the defaults; a file that
// cannot be read or parsed is an error, never a silent reset. A failure ends
// the session.
bool board_session_load(board_session *session, board_state *state, text_room error);
// Replaces the file whole, keeping its mode and owner; refuses a file that
// is not empty and does not begin with the state file's header, and a
// session begun only to read. A failure ends the session and leaves the old
// file as it was.
bool board_session_save(board_session *session, const board_state *state, text_room error);
// Lets the lock go; a session that kept no state leaves nothing it made.
void board_session_end(board_session *session);
