// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A state file is small; anything larger is not one.
constexpr size_t state_file_limit = 8192;

const char *type_range(board_value_type type) {
    switch (type) {
    case BOARD_VALUE_U32:
        return "0 to 4294967295";
    case BOARD_VALUE_S32:
        return "-2147483648 to 2147483647";
    case BOARD_VALUE_U8:
        return "0 to 255";
    }
    return "";
}

// The range of a key's values, for a message; the clock fields are bytes.
const char *key_range(const char *name) {
    for (const board_state_key &key : board_state_keys)
        if (strcmp(name, key.name) == 0)
            return type_range(key.type);
    return type_range(BOARD_VALUE_U8);
}

// Applies one NUL-terminated "key=value"; marks the key in `seen`, when given,
// so a loader can tell a file that lacks one.
bool set_from(board_state *state, char *text, char *error, bool *seen = nullptr) {
    char quoted[message_size / 4];
    char *equals = strchr(text, '=');
    if (equals == nullptr) {
        quote_text(quoted, sizeof quoted, text);
        snprintf(error, message_size, "'%s' is not KEY=VALUE", quoted);
        return false;
    }
    *equals = '\0';
    const char *value_text = equals + 1;
    switch (board_state_assign(state, text, value_text)) {
    case BOARD_PARSE_OK:
        for (size_t index = 0; seen != nullptr && index < BOARD_STATE_KEY_COUNT; ++index)
            if (strcmp(text, board_state_keys[index].name) == 0)
                seen[index] = true;
        return true;
    case BOARD_PARSE_CLOCK_NOT_SYSTEM:
        snprintf(error, message_size, "clock takes only the value 'system'");
        return false;
    case BOARD_PARSE_OUT_OF_RANGE:
        quote_text(quoted, sizeof quoted, value_text);
        snprintf(error, message_size, "%s must be a number from %s, not '%s'", text,
                 key_range(text), quoted);
        return false;
    default:
        quote_text(quoted, sizeof quoted, text);
        snprintf(error, message_size, "unknown key '%s'", quoted);
        return false;
    }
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

// Makes a folder and its parents, as mkdir -p does.
bool make_folder(char *path) {
    for (char *slash = strchr(path + 1, '/'); slash != nullptr; slash = strchr(slash + 1, '/')) {
        *slash = '\0';
        const bool made = mkdir(path, 0700) == 0 || errno == EEXIST;
        *slash = '/';
        if (!made)
            return false;
    }
    return mkdir(path, 0700) == 0 || errno == EEXIST;
}

const char *file_type(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a fifo";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

// Follows a chain of symbolic links to the file they name, as editors do, so
// that a rewrite replaces the target and keeps the link.
bool follow_links(const char *path, char *out, size_t size, char *error) {
    snprintf(out, size, "%s", path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (lstat(out, &status) != 0 || !S_ISLNK(status.st_mode))
            return true;
        char target[4096];
        const ssize_t length = readlink(out, target, sizeof target - 1);
        if (length < 0) {
            snprintf(error, message_size, "cannot follow the link %s: %s", out, strerror(errno));
            return false;
        }
        target[length] = '\0';
        char *slash = strrchr(out, '/');
        if (target[0] == '/' || slash == nullptr) {
            snprintf(out, size, "%s", target);
        } else {
            slash[1] = '\0';
            const size_t used = strlen(out);
            if (used + static_cast<size_t>(length) >= size) {
                snprintf(error, message_size, "the link %s names too long a path", path);
                return false;
            }
            memcpy(out + used, target, static_cast<size_t>(length) + 1);
        }
    }
    snprintf(error, message_size, "cannot follow the link %s: %s", path, strerror(ELOOP));
    return false;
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

bool board_state_set(board_state *state, const char *assignment, char *error) {
    char text[256];
    if (strlen(assignment) >= sizeof text) {
        char quoted[message_size / 4];
        quote_text(quoted, sizeof quoted, assignment);
        snprintf(error, message_size, "'%s' is too long", quoted);
        return false;
    }
    snprintf(text, sizeof text, "%s", assignment);
    return set_from(state, text, error);
}

bool board_state_read(board_state *state, char *text, size_t length, const char *source,
                      char *error) {
    board_state_defaults(state);
    bool seen[BOARD_STATE_KEY_COUNT] = {};
    int line_number = 0;
    for (size_t start = 0; start < length;) {
        char *line = text + start;
        char *newline = static_cast<char *>(memchr(line, '\n', length - start));
        ++line_number;
        if (newline == nullptr) {
            snprintf(error, message_size, "%s: line %d: not ended (file cut short?)", source,
                     line_number);
            return false;
        }
        start = static_cast<size_t>(newline - text) + 1;
        if (memchr(line, '\0', static_cast<size_t>(newline - line)) != nullptr) {
            snprintf(error, message_size, "%s: line %d: holds a NUL byte", source, line_number);
            return false;
        }
        // A file edited on another system may end its lines with CR LF.
        if (newline > line && newline[-1] == '\r')
            --newline;
        *newline = '\0';
        if (line[0] == '\0' || line[0] == '#')
            continue;
        char message[message_size];
        if (!set_from(state, line, message, seen)) {
            snprintf(error, message_size, "%s: line %d: %s", source, line_number, message);
            return false;
        }
    }
    for (size_t key = 0; key < BOARD_STATE_KEY_COUNT; ++key) {
        if (!seen[key]) {
            snprintf(error, message_size, "%s: no value for %s (file cut short?)", source,
                     board_state_keys[key].name);
            return false;
        }
    }
    return true;
}

bool board_state_path(char *path, size_t size, const board_launcher &launcher, char *error) {
    const char *named = getenv(launcher.state_variable);
    if (named != nullptr && named[0] != '\0') {
        snprintf(path, size, "%s", named);
        return true;
    }
    const char *xdg = getenv("XDG_STATE_HOME");
    const char *home = getenv("HOME");
    if (xdg != nullptr && xdg[0] == '/')
        snprintf(path, size, "%s/%s/state", xdg, launcher.name);
    else if (home != nullptr && home[0] == '/')
        snprintf(path, size, "%s/.local/state/%s/state", home, launcher.name);
    else {
        snprintf(error, message_size, "no state file: set %s, XDG_STATE_HOME or HOME",
                 launcher.state_variable);
        return false;
    }
    return true;
}

bool board_session_begin(board_session *session, const char *path, char *error) {
    session->lock_fd = -1;
    if (!follow_links(path, session->path, sizeof session->path, error))
        return false;
    struct stat status;
    if (stat(session->path, &status) == 0 && !S_ISREG(status.st_mode)) {
        snprintf(error, message_size, "%s is %s, not a state file; it is left as it is",
                 session->path, file_type(status.st_mode));
        return false;
    }
    char folder[sizeof session->path];
    snprintf(folder, sizeof folder, "%s", session->path);
    char *slash = strrchr(folder, '/');
    if (slash != nullptr && slash != folder) {
        *slash = '\0';
        if (!make_folder(folder)) {
            snprintf(error, message_size, "cannot make the folder %s for the state file: %s",
                     folder, strerror(errno));
            return false;
        }
    }
    // The lock is a file beside the state file, since the state file itself
    // is replaced by a new one on every change.
    char lock_path[sizeof session->path + 8];
    snprintf(lock_path, sizeof lock_path, "%s.lock", session->path);
    session->lock_fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (session->lock_fd < 0) {
        snprintf(error, message_size, "cannot lock the state file %s: %s", session->path,
                 strerror(errno));
        return false;
    }
    while (flock(session->lock_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            snprintf(error, message_size, "cannot lock the state file %s: %s", session->path,
                     strerror(errno));
            close(session->lock_fd);
            session->lock_fd = -1;
            return false;
        }
    }
    return true;
}

bool board_session_load(board_session *session, board_state *state, char *error) {
    board_state_defaults(state);
    const int fd = open(session->path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        snprintf(error, message_size, "cannot read the state file %s: %s", session->path,
                 strerror(errno));
        return false;
    }
    char text[state_file_limit + 1];
    size_t length = 0;
    const bool whole = read_whole(fd, text, state_file_limit, &length);
    const int read_errno = errno;
    close(fd);
    if (!whole) {
        if (read_errno == 0)
            snprintf(error, message_size,
                     "%s is larger than %zu bytes: not a state file; it is left as it is",
                     session->path, state_file_limit);
        else
            snprintf(error, message_size, "cannot read the state file %s: %s", session->path,
                     strerror(read_errno));
        return false;
    }
    if (length > 0 && !begins_with_header(text, length)) {
        snprintf(error, message_size,
                 "%s is not a state file (its first line is not '# board-sim state'); it is "
                 "left as it is",
                 session->path);
        return false;
    }
    return board_state_read(state, text, length, session->path, error);
}

bool board_session_save(board_session *session, const board_state *state, char *error) {
    // Only the simulator's own file is ever replaced, and as it was: its mode
    // and its owner.
    mode_t mode = 0600;
    struct stat old_status;
    bool keep_owner = false;
    const int old_fd = open(session->path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (old_fd >= 0) {
        const bool ours =
            fstat(old_fd, &old_status) == 0 && S_ISREG(old_status.st_mode) && is_state_file(old_fd);
        close(old_fd);
        if (!ours) {
            snprintf(error, message_size,
                     "%s is not a state file (its first line is not '# board-sim state'); it is "
                     "left as it is",
                     session->path);
            return false;
        }
        mode = old_status.st_mode & 07777;
        keep_owner = old_status.st_uid != geteuid() || old_status.st_gid != getegid();
    } else if (errno != ENOENT) {
        snprintf(error, message_size, "cannot replace the state file %s: %s", session->path,
                 strerror(errno));
        return false;
    }
    char text[2048];
    const size_t length = board_state_format(state, text, sizeof text);
    char temporary[sizeof session->path + 8];
    snprintf(temporary, sizeof temporary, "%s.new", session->path);
    // Written beside the file and renamed over it, so no reader sees half a state.
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        snprintf(error, message_size, "cannot write the state file %s: %s", session->path,
                 strerror(errno));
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
    if (failed != nullptr) {
        snprintf(error, message_size, "%s %s: %s", failed, session->path, strerror(failed_errno));
        unlink(temporary);
        return false;
    }
    if (rename(temporary, session->path) != 0) {
        snprintf(error, message_size, "cannot replace the state file %s: %s", session->path,
                 strerror(errno));
        unlink(temporary);
        return false;
    }
    return true;
}

void board_session_end(board_session *session) {
    if (session->lock_fd >= 0)
        close(session->lock_fd);
    session->lock_fd = -1;
}
