// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The board's state file: the model's state, kept from run to run as a real
// board keeps its settings, read and replaced whole under its lock in one
// session. Shared by both launchers and board-sim's preloaded driver; libc
// only, so the driver adds nothing to a tool's process. Its parts: the text
// (state_text.h), the path (state_path.h) and the lock (state_lock.h).
#pragma once

#include "board_model.h"
#include "state_lock.h"
#include "state_path.h"
#include "state_text.h"
#include "text_room.h"

// A session that only reads takes no lock and makes nothing: the file is
// only ever replaced whole, so a reader always sees one whole state.
enum class board_session_use { change, read };

// Holds the board's lock while the state is read and, if changed, written
// back; the state file's place is the session's own.
struct board_session : state_place {
    board_session_use use = board_session_use::change;
    state_lock lock;
    bool kept = false; // a state was written back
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
