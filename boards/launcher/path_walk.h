// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// A path walked as the kernel walks it, one folder and one link at a time,
// through descriptors, so that nothing met on the way can be swapped for
// something else before it is used; and who may own what is met. With this
// no other user of the machine can lead a launcher to a file of its choice:
// the launchers apply the rules themselves, whatever the machine's
// fs.protected_symlinks and fs.protected_regular say. libc only: board-sim's
// preloaded driver walks the state file's path on every request.
#pragma once

#include "text_room.h"

#include <climits>
#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

// Whose links are followed and whose files are used.
enum class path_trust {
    // As the kernel protects a folder that every user may write in and
    // only an entry's owner may remove from (sticky and world-writable,
    // such as /tmp): a link there is followed, and a file there is used,
    // only when it is the caller's or the folder owner's. Elsewhere
    // anything goes, as whoever can change such a folder owns what is in it.
    shared_folders,
    // Every folder on the way, every link and the file itself are the
    // caller's or root's: nobody else can put another file in its place.
    own_or_root,
};

// Where a walk ended: the folder that holds the file, open, and the file's
// name in it.
struct walked_path {
    int folder_fd;         // O_PATH; -1 when the walk failed or has ended
    char folder[PATH_MAX]; // the folder's path, every link followed
    char name[PATH_MAX];   // the file's name there ("." for a path that names a folder)
    bool exists;           // the file is there; a link is never the file
    struct stat status;    // the file's, when it exists
    bool making;           // the walk failed making the folder `name` in `folder`
    char made[PATH_MAX];   // the first folder the walk made, or ""
};

// Walks `path` to the file it names, every link followed, the last one too,
// as `trust` allows. A folder on the way that is missing fails the walk with
// ENOENT, or, with `make_folders`, is made (mode 0700); a walk that fails
// removes the folders it made. On failure: false, with `error` the reason
// when `trust` refused something on the way (naming `what` and `path`, and
// the owner), else "" and errno set, `folder` and `name` saying where the
// walk stopped.
bool path_walk(walked_path *walked, const char *path, path_trust trust, bool make_folders,
               const char *what, text_room error);
// Closes the folder that a walk ended in.
void path_walk_end(walked_path *walked);

// The walked file's path, `folder` and `name` joined.
void walked_file(const walked_path *walked, text_room out);

// Whether the shared-folder rule lets the caller use `file`, opened at
// `file_path` in the folder `folder_fd`; if not, `error` says so.
bool may_use_in_folder(int folder_fd, const struct stat &file, const char *what,
                       const char *file_path, text_room error);

// Opens `path` as open(path, flags | O_CREAT, mode) would, walked with the
// shared-folder rule: the file opened is the one walked, never through a
// link, made exclusively when it is missing; `made`, when given, says whether
// it was. On failure: -1, with `error` the reason of a refusal, else "" and
// errno set.
int open_unshared(const char *path, int flags, mode_t mode, const char *what, text_room error,
                  bool *made = nullptr);

// Removes the folders that a run made, the deepest, `deepest`, first, up to
// and with `first`, as long as each is empty.
void remove_made_folders(const char *deepest, const char *first);
