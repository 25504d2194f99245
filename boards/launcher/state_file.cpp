// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "state_file.h"

#include "parse_message.h"
#include "path_walk.h"
#include "quote.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Applies one NUL-terminated "key=value"; marks the key in `seen`, when given,
// so a loader can tell a file that lacks one.
bool set_from(board_state *state, char *text, text_room error, bool *seen = nullptr) {
    char *equals = strchr(text, '=');
    if (equals == nullptr) {
        char quoted[message_size / 4];
        quote(quoted, text, quote_form::piece);
        error.say("'%s' is not KEY=VALUE", quoted);
        return false;
    }
    *equals = '\0';
    const char *value = equals + 1;
    const board_parse_error parsed = board_state_assign(state, text, value);
    if (parsed != BOARD_PARSE_OK) {
        parse_message(error, parsed, {text, text, "", value, nullptr, BOARD_RULE_REFUSE});
        return false;
    }
    for (size_t index = 0; seen != nullptr && index < BOARD_STATE_KEY_COUNT; ++index)
        if (strcmp(text, board_state_keys[index].name) == 0)
            seen[index] = true;
    return true;
}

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

// Whether a text begins with the state file's header line, ended by LF or CR LF.
bool begins_with_header(const char *text, size_t length) {
    const size_t line = sizeof state_file_header - 2; // without its newline
    if (length < line + 1 || memcmp(text, state_file_header, line) != 0)
        return false;
    return text[line] == '\n' ||
           (length > line + 1 && text[line] == '\r' && text[line + 1] == '\n');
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
    return got == 0 || begins_with_header(start, got);
}

} // namespace

bool board_state_set(board_state *state, const char *assignment, text_room error) {
    char text[256];
    if (strlen(assignment) >= sizeof text) {
        char quoted[message_size / 4];
        quote(quoted, assignment, quote_form::piece);
        error.say("'%s' is too long", quoted);
        return false;
    }
    snprintf(text, sizeof text, "%s", assignment);
    return set_from(state, text, error);
}

bool board_state_read(board_state *state, char *text, size_t length, const char *source,
                      text_room error) {
    board_state_defaults(state);
    bool seen[BOARD_STATE_KEY_COUNT] = {};
    int line_number = 0;
    for (size_t start = 0; start < length;) {
        char *line = text + start;
        char *newline = static_cast<char *>(memchr(line, '\n', length - start));
        ++line_number;
        if (newline == nullptr) {
            error.say("%s: line %d: not ended (file cut short?)", source, line_number);
            return false;
        }
        start = static_cast<size_t>(newline - text) + 1;
        if (memchr(line, '\0', static_cast<size_t>(newline - line)) != nullptr) {
            error.say("%s: line %d: holds a NUL byte", source, line_number);
            return false;
        }
        // A file edited on another system may end its lines with CR LF.
        if (newline > line && newline[-1] == '\r')
            --newline;
        *newline = '\0';
        if (line[0] == '\0' || line[0] == '#')
            continue;
        char why[message_size];
        if (!set_from(state, line, why, seen)) {
            error.say("%s: line %d: %s", source, line_number, why);
            return false;
        }
    }
    for (size_t key = 0; key < BOARD_STATE_KEY_COUNT; ++key) {
        if (!seen[key]) {
            error.say("%s: no value for %s (file cut short?)", source, board_state_keys[key].name);
            return false;
        }
    }
    return true;
}

bool board_state_path(text_room path, const board_launcher &launcher, text_room error) {
    const char *named = getenv(launcher.state_variable);
    if (named != nullptr && named[0] != '\0') {
        if (strlen(named) >= path.size()) {
            error.say("the state file's path in %s is too long (%zu bytes)",
                      launcher.state_variable, strlen(named));
            return false;
        }
        path.say("%s", named);
        return true;
    }
    const char *xdg = getenv("XDG_STATE_HOME");
    const char *home = getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/')
        path.say("%s/%s/state", xdg, launcher.name);
    else if (home != nullptr && home[0] == '/')
        path.say("%s/.local/state/%s/state", home, launcher.name);
    else {
        error.say("no state file: set %s, XDG_STATE_HOME or HOME", launcher.state_variable);
        return false;
    }
    return true;
}

namespace {

constexpr char state_file_what[] = "the state file";

const char *file_type(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a fifo";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

// The folder that `path` lies in, or "" when it is the current one or the root.
void folder_of(const char *path, char *folder, size_t size) {
    snprintf(folder, size, "%s", path);
    char *slash = strrchr(folder, '/');
    if (slash == nullptr || slash == folder)
        folder[0] = '\0';
    else
        *slash = '\0';
}

// Why the walk to the state file at `path` stopped, with errno as it left it.
void walk_failed(const walked_path &walked, const char *path, text_room error) {
    const int number = errno;
    char quoted[message_size];
    char where[PATH_MAX];
    if (walked.making) {
        walked_file(&walked, where);
        quote(quoted, where, quote_form::name);
        error.say("cannot make the folder %s for the state file: %s", quoted, strerror(number));
        return;
    }
    char shown[message_size];
    quote(shown, path, quote_form::name);
    // A folder on the way that cannot be entered is named as such, not as
    // one that is missing.
    if (number == EACCES) {
        quote(quoted, walked.folder, quote_form::name);
        error.say("cannot reach the state file %s: cannot enter the folder %s: %s", shown, quoted,
                  strerror(number));
        return;
    }
    error.say("cannot reach the state file %s: %s", shown, strerror(number));
}

// Takes the folder that a walk reached as the session's, with the state
// file's name and path there.
void adopt(board_session *session, walked_path &walked) {
    if (session->folder_fd >= 0)
        close(session->folder_fd);
    session->folder_fd = walked.folder_fd;
    walked.folder_fd = -1;
    text_room(session->name).say("%s", walked.name);
    walked_file(&walked, session->path);
    quote(session->shown, session->path, quote_form::name);
    if (session->made_folder[0] == '\0')
        text_room(session->made_folder).say("%s", walked.made);
}

// Walks to the state file, making its folders when `make_folders`, and
// takes the folder it reached. A missing folder without `make_folders` is
// no failure: the file is missing too.
bool reach(board_session *session, const char *path, bool make_folders, text_room error) {
    walked_path walked;
    if (path_walk(&walked, path, path_trust::shared_folders, make_folders, state_file_what,
                  error)) {
        adopt(session, walked);
        return true;
    }
    if (!error.empty())
        return false;
    if (errno == ENOENT && !make_folders)
        return true;
    walk_failed(walked, path, error);
    return false;
}

// Removes the folders the session made, the deepest first, as long as they
// are empty.
void remove_session_folders(board_session *session) {
    char folder[sizeof session->path];
    folder_of(session->path, folder, sizeof folder);
    remove_made_folders(folder, session->made_folder);
    session->made_folder[0] = '\0';
}

double seconds_now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Refuses a lock file that is not a plain file of the caller's.
int refuse_lock(const char *lock_path, const struct stat &status, text_room error) {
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

// The lock's name beside the state file, and its path for messages.
void lock_names(const board_session *session, char *name, size_t name_size, char *path,
                size_t path_size) {
    snprintf(name, name_size, "%s.lock", session->name);
    snprintf(path, path_size, "%s.lock", session->path);
}

// Opens the lock file beside the state file, never through a link and only
// when it is a plain file of the caller's; makes it when it is missing.
// Gives -1 with errno and a message on failure.
int open_lock(board_session *session, text_room error) {
    char lock_name[sizeof session->name + 8];
    char lock_path[sizeof session->path + 8];
    lock_names(session, lock_name, sizeof lock_name, lock_path, sizeof lock_path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat status;
        int fd = -1;
        bool made = false;
        if (fstatat(session->folder_fd, lock_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            if (!S_ISREG(status.st_mode) || status.st_uid != geteuid())
                return refuse_lock(lock_path, status, error);
            fd = openat(session->folder_fd, lock_name,
                        O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0 && errno == ENOENT)
                continue; // removed meanwhile
            if (fd < 0 && errno == ELOOP)
                continue; // replaced by a link meanwhile: looked at again
        } else if (errno == ENOENT) {
            fd = openat(session->folder_fd, lock_name,
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno == EEXIST)
                continue; // made by another run meanwhile
            made = true;
        }
        if (fd < 0) {
            const int number = errno;
            error.say("cannot lock the state file %s: %s", session->shown, strerror(number));
            errno = number;
            return -1;
        }
        // What was opened must be what was looked at.
        if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
            close(fd);
            return refuse_lock(lock_path, status, error);
        }
        session->made_lock = made;
        return fd;
    }
    error.say("cannot lock the state file %s: its lock keeps changing", session->shown);
    errno = EAGAIN;
    return -1;
}

// Takes the lock on `fd`. While another process holds it, waits: says so
// once that process has held it wait.notice_ms, and gives up once it has
// held it state_lock_give_up_seconds, or after state_lock_most_seconds in all.
bool take_lock(board_session *session, int fd, const board_lock_wait &wait, text_room error) {
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    const double started = seconds_now();
    double holder_since = started;
    pid_t holder = 0;
    bool said = false;
    for (long pause_us = 1000;; pause_us = pause_us < 16000 ? 2 * pause_us : pause_us) {
        struct flock want = whole;
        if (fcntl(fd, F_SETLK, &want) == 0)
            return true;
        if (errno != EACCES && errno != EAGAIN && errno != EINTR) {
            error.say("cannot lock the state file %s: %s", session->shown, strerror(errno));
            return false;
        }
        struct flock held = whole;
        const double now = seconds_now();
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
        if (!said && (now - holder_since) * 1000 >= wait.notice_ms) {
            char line[message_size + 128];
            const int length =
                snprintf(line, sizeof line, "%s: waiting for the state file %s, in use%s\n",
                         wait.name != nullptr ? wait.name : program_invocation_short_name,
                         session->shown, by);
            const ssize_t ignored = write(STDERR_FILENO, line, static_cast<size_t>(length));
            (void)ignored;
            said = true;
        }
        if (now - holder_since >= state_lock_give_up_seconds ||
            now - started >= state_lock_most_seconds) {
            error.say("the state file %s is in use%s: gave up after %d seconds", session->shown, by,
                      static_cast<int>(now - started));
            return false;
        }
        const timespec pause = {0, pause_us * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Removes what a session made that holds no state, and lets the lock go.
// The lock file is removed only while it is held: a run that waits on it
// finds it gone once it has it, and takes the new one.
void undo(board_session *session) {
    if (session->lock_fd >= 0 && session->made_lock && !session->kept) {
        char lock_name[sizeof session->name + 8];
        char lock_path[sizeof session->path + 8];
        lock_names(session, lock_name, sizeof lock_name, lock_path, sizeof lock_path);
        unlinkat(session->folder_fd, lock_name, 0);
    }
    if (session->lock_fd >= 0)
        close(session->lock_fd);
    session->lock_fd = -1;
    session->made_lock = false;
    if (session->folder_fd >= 0)
        close(session->folder_fd);
    session->folder_fd = -1;
    if (!session->kept)
        remove_session_folders(session);
}

// Whether `fd` is still the lock file beside the state file, not one
// removed meanwhile.
bool still_linked(const board_session *session, int fd) {
    char lock_name[sizeof session->name + 8];
    char lock_path[sizeof session->path + 8];
    lock_names(session, lock_name, sizeof lock_name, lock_path, sizeof lock_path);
    struct stat held;
    struct stat named;
    return fstat(fd, &held) == 0 && held.st_nlink > 0 &&
           fstatat(session->folder_fd, lock_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Reads the state file whole, refusing anything that is not one: not a
// regular file, too large, with another first line, or another user's in a
// shared folder. A missing file gives `exists` false.
bool read_state_text(const board_session *session, char *text, size_t *length, bool *exists,
                     text_room error) {
    *exists = false;
    *length = 0;
    if (session->folder_fd < 0)
        return true; // its folder is missing
    const int fd = openat(session->folder_fd, session->name,
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        error.say("cannot read the state file %s: %s", session->shown, strerror(errno));
        return false;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        error.say("%s is %s, not a state file; it is left as it is", session->shown,
                  file_type(status.st_mode));
        close(fd);
        return false;
    }
    if (!may_use_in_folder(session->folder_fd, status, state_file_what, session->path, error)) {
        close(fd);
        return false;
    }
    const bool whole = read_whole(fd, text, state_file_limit, length);
    const int read_errno = errno;
    close(fd);
    if (!whole) {
        if (read_errno == 0)
            error.say("%s is larger than %zu bytes: not a state file; it is left as it is",
                      session->shown, state_file_limit);
        else
            error.say("cannot read the state file %s: %s", session->shown, strerror(read_errno));
        return false;
    }
    if (*length > 0 && !begins_with_header(text, *length)) {
        error.say("%s is not a state file (its first line is not '# board-sim state'); it is "
                  "left as it is",
                  session->shown);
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
        const int fd = openat(session->folder_fd, name,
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
    const int folder_fd = openat(session->folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = folder_fd >= 0 ? fdopendir(folder_fd) : nullptr;
    if (entries == nullptr) {
        if (folder_fd >= 0)
            close(folder_fd);
        return;
    }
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

} // namespace

bool board_session_begin(board_session *session, const char *path, text_room error,
                         board_session_use use, const board_lock_wait &wait) {
    session->use = use;
    session->folder_fd = -1;
    session->lock_fd = -1;
    session->made_lock = false;
    session->kept = false;
    session->name[0] = '\0';
    session->made_folder[0] = '\0';
    if (strlen(path) >= sizeof session->path) {
        snprintf(session->shown, sizeof session->shown, "(none)");
        error.say("the state file's path is too long (%zu bytes; at most %zu)", strlen(path),
                  sizeof session->path - 1);
        return false;
    }
    snprintf(session->path, sizeof session->path, "%s", path);
    quote(session->shown, session->path, quote_form::name);
    // Nothing but a state file is used, and that is found out before
    // anything is made beside it.
    if (!reach(session, path, false, error))
        return false;
    if (session->folder_fd >= 0) {
        struct stat status;
        const bool there =
            fstatat(session->folder_fd, session->name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        if (there && !S_ISREG(status.st_mode)) {
            error.say("%s is %s, not a state file; it is left as it is", session->shown,
                      file_type(status.st_mode));
            undo(session);
            return false;
        }
        char text[state_file_limit + 1];
        size_t length = 0;
        bool exists = false;
        if (there && !read_state_text(session, text, &length, &exists, error)) {
            undo(session);
            return false;
        }
    }
    if (use == board_session_use::read)
        return true;

    // The lock is a file beside the state file, since the state file itself
    // is replaced by a new one on every change.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A run that held the lock may have removed the folders it made.
        if (session->folder_fd < 0 && !reach(session, path, true, error)) {
            undo(session);
            return false;
        }
        const int fd = open_lock(session, error);
        if (fd < 0) {
            // Nothing can change a state file on a read-only file system,
            // so reading it needs no lock.
            if (errno == EROFS)
                return true;
            undo(session);
            return false;
        }
        if (!take_lock(session, fd, wait, error)) {
            close(fd);
            session->made_lock = false;
            undo(session);
            return false;
        }
        session->lock_fd = fd;
        if (still_linked(session, fd))
            return true;
        // The run that held it removed it: take the one there now.
        close(fd);
        session->lock_fd = -1;
        session->made_lock = false;
        close(session->folder_fd);
        session->folder_fd = -1;
    }
    error.say("cannot lock the state file %s: its lock keeps changing", session->shown);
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
    if (session->use != board_session_use::change) {
        error.say("the state file %s was opened only to be read", session->shown);
        undo(session);
        return false;
    }
    // Only the simulator's own file is ever replaced, and as it was: its mode
    // and its owner.
    mode_t mode = 0600;
    struct stat old_status;
    bool keep_owner = false;
    const int old_fd =
        openat(session->folder_fd, session->name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (old_fd >= 0) {
        const bool regular = fstat(old_fd, &old_status) == 0 && S_ISREG(old_status.st_mode);
        const bool ours = regular && is_state_file(old_fd);
        close(old_fd);
        if (!ours) {
            error.say("%s is not a state file (its first line is not '# board-sim state'); it is "
                      "left as it is",
                      session->shown);
            undo(session);
            return false;
        }
        if (!may_use_in_folder(session->folder_fd, old_status, state_file_what, session->path,
                               error)) {
            undo(session);
            return false;
        }
        mode = old_status.st_mode & 07777;
        keep_owner = old_status.st_uid != geteuid() || old_status.st_gid != getegid();
    } else if (errno != ENOENT) {
        error.say("cannot replace the state file %s: %s", session->shown, strerror(errno));
        undo(session);
        return false;
    }
    char text[2048];
    const size_t length = board_state_format(state, text, sizeof text);
    if (session->lock_fd >= 0)
        remove_left_new_files(session);
    // Written beside the file and renamed over it, so no reader sees half a state.
    char temporary[sizeof session->name + 16];
    const int fd = make_new_file(session, temporary, sizeof temporary);
    if (fd < 0) {
        error.say("cannot write the state file %s: %s", session->shown, strerror(errno));
        undo(session);
        return false;
    }
    const char *failed = nullptr;
    if (!write_whole(fd, text, length))
        failed = "cannot write the state file";
    else if (keep_owner && fchown(fd, old_status.st_uid, old_status.st_gid) != 0)
        failed = "cannot keep the owner of the state file";
    else if (fchmod(fd, mode) != 0)
        failed = "cannot keep the mode of the state file";
    int failed_errno = errno;
    if (close(fd) != 0 && failed == nullptr) {
        failed = "cannot write the state file";
        failed_errno = errno;
    }
    if (failed == nullptr &&
        renameat(session->folder_fd, temporary, session->folder_fd, session->name) != 0) {
        failed = "cannot replace the state file";
        failed_errno = errno;
    }
    if (failed != nullptr) {
        error.say("%s %s: %s", failed, session->shown, strerror(failed_errno));
        unlinkat(session->folder_fd, temporary, 0);
        undo(session);
        return false;
    }
    session->kept = true;
    return true;
}

void board_session_end(board_session *session) {
    undo(session);
}
