// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "state_session.h"

#include "owned_fd.h"
#include "path_walk.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A state file is small; anything larger is not one.
constexpr size_t state_file_limit = 8192;

// A new state is written to STATE.new-XXXXXX and renamed over the state file.
constexpr char new_file_infix[] = ".new-";
constexpr size_t new_file_letters = 6;

constexpr char state_file_what[] = "the state file";

// Reads the whole file; false with errno set, or with errno 0 when it is too large.
bool read_whole(int fd, char *text, size_t size, size_t *length) {
    size_t used = 0;
    for (;;) {
        if (used == size) {
            errno = 0;
            return false;
        }
        const ssize_t got = read(fd, text + used, size - used);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            break;
        used += static_cast<size_t>(got);
    }
    *length = used;
    return true;
}

bool write_whole(int fd, const char *text, size_t length) {
    while (length > 0) {
        const ssize_t put = write(fd, text, length);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

// Whether the file begins as a state file does (an empty file counts too:
// there is nothing in it to lose).
bool is_state_file(int fd) {
    char start[sizeof state_file_header];
    size_t got = 0;
    while (got < sizeof start) {
        const ssize_t part = pread(fd, start + got, sizeof start - got, static_cast<off_t>(got));
        if (part < 0 && errno == EINTR)
            continue;
        if (part <= 0)
            break;
        got += static_cast<size_t>(part);
    }
    return got == 0 || begins_as_state_text(start, got);
}

void say_not_a_state_file(const board_session *session, text_room error) {
    error.say("%s is not a state file (its first line is not '# board-sim state'); it is left as "
              "it is",
              session->shown);
}

// Reads the state file whole, refusing anything that is not one: not a
// regular file, too large, with another first line, or another user's in a
// shared folder. A missing file gives `exists` false.
bool read_state_text(const board_session *session, char *text, size_t *length, bool *exists,
                     text_room error) {
    *exists = false;
    *length = 0;
    if (!session->folder.is_open())
        return true; // its folder is missing
    const owned_fd fd(openat(session->folder.get(), session->name,
                             O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
    if (!fd.is_open()) {
        if (errno == ENOENT)
            return true;
        error.say("cannot read the state file %s: %s", session->shown, strerror(errno));
        return false;
    }
    struct stat status;
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        error.say("%s is %s, not a state file; it is left as it is", session->shown,
                  file_type(status.st_mode));
        return false;
    }
    if (!may_use_in_folder(session->folder.get(), status, state_file_what, session->path, error))
        return false;
    if (!read_whole(fd.get(), text, state_file_limit, length)) {
        if (errno == 0)
            error.say("%s is larger than %zu bytes: not a state file; it is left as it is",
                      session->shown, state_file_limit);
        else
            error.say("cannot read the state file %s: %s", session->shown, strerror(errno));
        return false;
    }
    if (*length > 0 && !begins_as_state_text(text, *length)) {
        say_not_a_state_file(session, error);
        return false;
    }
    *exists = true;
    return true;
}

// Makes the file that the new state is written to: exclusive and never
// through a link, under a name of its own beside the state file.
int make_new_file(const board_session *session, char *name, size_t size) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
                    (static_cast<uint64_t>(getpid()) << 16);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // splitmix64: a different name on every attempt
        seed += 0x9E3779B97F4A7C15ull;
        uint64_t bits = seed;
        bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
        bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
        bits ^= bits >> 31;
        char suffix[new_file_letters + 1];
        for (size_t i = 0; i < new_file_letters; ++i, bits /= sizeof letters - 1)
            suffix[i] = letters[bits % (sizeof letters - 1)];
        suffix[new_file_letters] = '\0';
        snprintf(name, size, "%s%s%s", session->name, new_file_infix, suffix);
        const int fd = openat(session->folder.get(), name,
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Removes the new files that runs killed while writing back left: under the
// lock no other run writes one, so every such file of the caller's is left.
void remove_left_new_files(const board_session *session) {
    char prefix[sizeof session->name + 8];
    snprintf(prefix, sizeof prefix, "%s%s", session->name, new_file_infix);
    const size_t prefix_length = strlen(prefix);
    owned_fd folder(openat(session->folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *entries = folder.is_open() ? fdopendir(folder.get()) : nullptr;
    if (entries == nullptr)
        return;
    const int folder_fd = folder.release(); // the listing's now
    for (const dirent *entry; (entry = readdir(entries)) != nullptr;) {
        struct stat status;
        if (strncmp(entry->d_name, prefix, prefix_length) == 0 &&
            strlen(entry->d_name) == prefix_length + new_file_letters &&
            fstatat(folder_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == geteuid())
            unlinkat(folder_fd, entry->d_name, 0);
    }
    closedir(entries);
}

// Removes what a session made that holds no state, and lets the lock go.
void undo(board_session *session) {
    state_lock_release(&session->lock, *session, session->kept);
    state_place_end(session, session->kept);
}

// Refuses anything at the path that is not a state file, then, to change
// the state, reaches the file's folder, making it, and takes the lock.
bool reach_and_lock(board_session *session, const char *path, const board_lock_wait &wait,
                    text_room error) {
    // Nothing but a state file is used, and that is found out before
    // anything is made beside it.
    if (!state_place_reach(session, path, false, error))
        return false;
    if (session->folder.is_open()) {
        struct stat status;
        const bool there =
            fstatat(session->folder.get(), session->name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        if (there && !S_ISREG(status.st_mode)) {
            error.say("%s is %s, not a state file; it is left as it is", session->shown,
                      file_type(status.st_mode));
            return false;
        }
        char text[state_file_limit + 1];
        size_t length = 0;
        bool exists = false;
        if (there && !read_state_text(session, text, &length, &exists, error))
            return false;
    }
    if (session->use == board_session_use::read)
        return true;

    for (int attempt = 0; attempt < 100; ++attempt) {
        // A run that held the lock may have removed the folders it made.
        if (!session->folder.is_open() && !state_place_reach(session, path, true, error))
            return false;
        switch (state_lock_take(&session->lock, *session, wait, error)) {
        case lock_outcome::held:
        case lock_outcome::read_only:
            return true;
        case lock_outcome::failed:
            return false;
        case lock_outcome::moved:
            session->folder.reset();
            break;
        }
    }
    error.say("cannot lock the state file %s: its lock keeps changing", session->shown);
    return false;
}

// Writes the state beside the file and renames it over it, so no reader
// sees half a state. Only the simulator's own file is ever replaced, and as
// it was: its mode and its owner.
bool write_back(board_session *session, const board_state *state, text_room error) {
    if (session->use != board_session_use::change) {
        error.say("the state file %s was opened only to be read", session->shown);
        return false;
    }
    mode_t mode = 0600;
    struct stat old_status;
    bool keep_owner = false;
    owned_fd old(openat(session->folder.get(), session->name,
                        O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (old.is_open()) {
        // Whatever was put there since it was read is looked at again.
        const bool regular = fstat(old.get(), &old_status) == 0 && S_ISREG(old_status.st_mode);
        const bool ours = regular && is_state_file(old.get());
        old.reset();
        if (!ours) {
            say_not_a_state_file(session, error);
            return false;
        }
        if (!may_use_in_folder(session->folder.get(), old_status, state_file_what, session->path,
                               error))
            return false;
        mode = old_status.st_mode & 07777;
        keep_owner = old_status.st_uid != geteuid() || old_status.st_gid != getegid();
    } else if (errno != ENOENT) {
        error.say("cannot replace the state file %s: %s", session->shown, strerror(errno));
        return false;
    }
    char text[BOARD_STATE_TEXT_MAX];
    const size_t length = board_state_format(state, text, sizeof text);
    if (session->lock.fd.is_open())
        remove_left_new_files(session);
    char temporary[sizeof session->name + 16];
    owned_fd fd(make_new_file(session, temporary, sizeof temporary));
    if (!fd.is_open()) {
        error.say("cannot write the state file %s: %s", session->shown, strerror(errno));
        return false;
    }
    const char *failed = nullptr;
    if (!write_whole(fd.get(), text, length))
        failed = "cannot write the state file";
    else if (keep_owner && fchown(fd.get(), old_status.st_uid, old_status.st_gid) != 0)
        failed = "cannot keep the owner of the state file";
    else if (fchmod(fd.get(), mode) != 0)
        failed = "cannot keep the mode of the state file";
    int failed_errno = errno;
    if (!fd.close() && failed == nullptr) {
        failed = "cannot write the state file";
        failed_errno = errno;
    }
    if (failed == nullptr &&
        renameat(session->folder.get(), temporary, session->folder.get(), session->name) != 0) {
        failed = "cannot replace the state file";
        failed_errno = errno;
    }
    if (failed != nullptr) {
        error.say("%s %s: %s", failed, session->shown, strerror(failed_errno));
        unlinkat(session->folder.get(), temporary, 0);
        return false;
    }
    return true;
}

} // namespace

bool board_session_begin(board_session *session, const char *path, text_room error,
                         board_session_use use, const board_lock_wait &wait) {
    session->use = use;
    session->kept = false;
    session->lock.fd.reset();
    session->lock.made = false;
    if (!state_place_begin(session, path, error))
        return false;
    if (reach_and_lock(session, path, wait, error))
        return true;
    undo(session);
    return false;
}

bool board_session_load(board_session *session, board_state *state, text_room error) {
    board_state_defaults(state);
    char text[state_file_limit + 1];
    size_t length = 0;
    bool exists = false;
    if (!read_state_text(session, text, &length, &exists, error) ||
        (exists && !board_state_read(state, text, length, session->shown, error))) {
        undo(session);
        return false;
    }
    return true;
}

bool board_session_save(board_session *session, const board_state *state, text_room error) {
    if (!write_back(session, state, error)) {
        undo(session);
        return false;
    }
    session->kept = true;
    return true;
}

void board_session_end(board_session *session) {
    undo(session);
}
