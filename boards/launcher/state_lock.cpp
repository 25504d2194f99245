// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "state_lock.h"

#include "quote.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The monotonic clock in whole milliseconds. The board has no floating-point
// unit: its arithmetic would call the compiler's helpers in libgcc_s, which
// would then be loaded into every tool's process.
int64_t milliseconds_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The lock's name beside the state file, and its path for messages.
struct lock_names {
    explicit lock_names(const state_place &place) {
        snprintf(name, sizeof name, "%s.lock", place.name);
        snprintf(path, sizeof path, "%s.lock", place.path);
    }
    char name[sizeof state_place::name + 8];
    char path[sizeof state_place::path + 8];
};

// Refuses a lock file that is not a plain file of the caller's.
int refuse(const char *lock_path, const struct stat &status, text_room error) {
    char quoted[message_size];
    quote(quoted, lock_path, quote_form::name);
    char whose[32] = "";
    if (status.st_uid != geteuid())
        snprintf(whose, sizeof whose, " of user %u", static_cast<unsigned>(status.st_uid));
    if (S_ISREG(status.st_mode))
        error.say("the state file's lock %s belongs to user %u, not to you; it is left as it is",
                  quoted, static_cast<unsigned>(status.st_uid));
    else
        error.say(
            "the state file's lock %s is %s%s, not a plain file of yours; it is left as it is",
            quoted, file_type(status.st_mode), whose);
    errno = EPERM;
    return -1;
}

// Opens the lock file beside the state file, never through a link and only
// when it is a plain file of the caller's; makes it when it is missing.
// Gives -1 with errno and a message on failure.
int open_lock(const state_place &place, bool *made, text_room error) {
    const lock_names lock(place);
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat status;
        owned_fd fd;
        *made = false;
        if (fstatat(place.folder.get(), lock.name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(status.st_mode) || status.st_uid != geteuid())
                return refuse(lock.path, status, error);
            fd.reset(openat(place.folder.get(), lock.name,
                            O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (!fd.is_open() && errno == ENOENT)
                continue; // removed meanwhile
            if (!fd.is_open() && errno == ELOOP)
                continue; // replaced by a link meanwhile: looked at again
        } else if (errno == ENOENT) {
            fd.reset(openat(place.folder.get(), lock.name,
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!fd.is_open() && errno == EEXIST)
                continue; // made by another run meanwhile
            *made = true;
        }
        if (!fd.is_open()) {
            const int number = errno;
            error.say("cannot lock the state file %s: %s", place.shown, strerror(number));
            errno = number;
            return -1;
        }
        // What was opened must be what was looked at.
        if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid())
            return refuse(lock.path, status, error);
        return fd.release();
    }
    error.say("cannot lock the state file %s: its lock keeps changing", place.shown);
    errno = EAGAIN;
    return -1;
}

// Takes the lock on `fd`. While another process holds it, waits: says so
// once that process has held it wait.notice_ms, and gives up once it has
// held it state_lock_give_up_seconds, or after state_lock_most_seconds in all.
bool wait_for(int fd, const state_place &place, const board_lock_wait &wait, text_room error) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const int64_t started = milliseconds_now();
    int64_t holder_since = started;
    pid_t holder = 0;
    bool said = false;
    for (long pause_us = 1000;; pause_us = pause_us < 16000 ? 2 * pause_us : pause_us) {
        struct flock want = whole;
        if (fcntl(fd, F_SETLK, &want) == 0)
            return true;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            error.say("cannot lock the state file %s: %s", place.shown, strerror(errno));
            return false;
        }
        struct flock held = whole;
        const int64_t now = milliseconds_now();
        const bool asked = fcntl(fd, F_GETLK, &held) == 0;
        // The holder let go in the meantime: the lock is there to take.
        if (asked && held.l_type == F_UNLCK)
            continue;
        if (asked && held.l_pid != holder) {
            holder = held.l_pid;
            holder_since = now;
        }
        char by[48] = "";
        if (holder > 0)
            snprintf(by, sizeof by, " by process %ld", static_cast<long>(holder));
        if (!said && now - holder_since >= wait.notice_ms) {
            char line[message_size + 128];
            const int length = snprintf(
                line, sizeof line, "%s: waiting for the state file %s, in use%s\n",
                wait.name != nullptr ? wait.name : program_invocation_short_name, place.shown, by);
            const ssize_t ignored = write(STDERR_FILENO, line, static_cast<size_t>(length));
            (void)ignored;
            said = true;
        }
        if (now - holder_since >= state_lock_give_up_seconds * 1000 ||
            now - started >= state_lock_most_seconds * 1000) {
            error.say("the state file %s is in use%s: gave up after %d seconds", place.shown, by,
                      static_cast<int>(now - started) / 1000);
            return false;
        }
        const timespec pause = {0, pause_us * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Whether `fd` is still the lock file beside the state file, not one
// removed meanwhile.
bool still_linked(const state_place &place, int fd) {
    const lock_names lock(place);
    struct stat held;
    struct stat named;
    return fstat(fd, &held) == 0 && held.st_nlink > 0 &&
           fstatat(place.folder.get(), lock.name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

lock_outcome state_lock_take(state_lock *lock, const state_place &place,
                             const board_lock_wait &wait, text_room error) {
    bool made = false;
    owned_fd fd(open_lock(place, &made, error));
    if (!fd.is_open())
        return errno == EROFS ? lock_outcome::read_only : lock_outcome::failed;
    // A lock file that was not taken is not this run's to remove.
    if (!wait_for(fd.get(), place, wait, error))
        return lock_outcome::failed;
    if (!still_linked(place, fd.get()))
        return lock_outcome::moved;
    lock->fd = static_cast<owned_fd &&>(fd);
    lock->made = made;
    return lock_outcome::held;
}

void state_lock_release(state_lock *lock, const state_place &place, bool keep_file) {
    if (lock->fd.is_open() && lock->made && !keep_file) {
        const lock_names names(place);
        unlinkat(place.folder.get(), names.name, 0);
    }
    lock->fd.reset();
    lock->made = false;
}
