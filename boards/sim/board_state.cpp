// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "board_state.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps the simulated board's state in a small text file and turns rule lists into records. A
// session takes an exclusive lock, loads the file over the defaults, may save it through a rename,
// and ends; that order matters, since load and save use the session's path and rely on its lock.
// One key table drives reading, writing and the check for missing keys. The rule parsers append to
// one array, whose count must start at zero.
enum value_type { U32, I32, U8 };

// The field at the offset is accessed as a whole 32-bit integer, so it must be that wide whatever
// the type says.
struct state_key {
    const char *name;
    value_type type;
    size_t offset;
};

// Rows are written to the file in this order, and the loader demands each of them. Adding a row
// therefore makes state files saved without it fail to load.
constexpr state_key state_keys[] = {
    {"standby_timeout", U32, offsetof(board_state, standby_timeout)},
    {"disk_mask", U32, offsetof(board_state, disk_mask)},
    {"standby_state", U32, offsetof(board_state, standby_state)},
    {"program_speed", I32, offsetof(board_state, program_speed)},
    {"actual_speed", I32, offsetof(board_state, actual_speed)},
    {"status", I32, offsetof(board_state, status)},
    {"celsius", U8, offsetof(board_state, celsius)},
    {"last_command_byte", U8, offsetof(board_state, last_command_byte)},
    {"served_requests", U32, offsetof(board_state, served_requests)},
};

// Indexed by clock_field: the position picks both the byte in clock and the bit in clock_pins, so
// the order must match that enum.
constexpr const char *clock_keys[CLOCK_FIELDS] = {
    "clock_seconds", "clock_minutes", "clock_hours",    "clock_weekday",
    "clock_day",     "clock_month",   "clock_reserved", "clock_year",
};

struct errno_name {
    const char *name;
    int value;
};

constexpr errno_name errno_names[] = {
    {"EPERM", EPERM},   {"EIO", EIO},       {"ENXIO", ENXIO},           {"EAGAIN", EAGAIN},
    {"EACCES", EACCES}, {"EFAULT", EFAULT}, {"EBUSY", EBUSY},           {"ENODEV", ENODEV},
    {"EINVAL", EINVAL}, {"ENOTTY", ENOTTY}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ETIMEDOUT", ETIMEDOUT},
    {"EBADF", EBADF},   {"ENOSYS", ENOSYS},
};

struct kind_name {
    const char *name;
    unsigned long kind;
};

constexpr kind_name kind_names[] = {
    {"standby", 0x89F0}, {"clock", 0x89F3}, {"temperature", 0x89F5},
    {"command", 0x89F9}, {"speed", 0x89FB},
};

// Whole-string integer in decimal or 0x hexadecimal, with an optional minus sign.
bool parse_integer(const char *text, size_t length, long long *value) {
    char buffer[64];
    if (length == 0 || length >= sizeof buffer)
        return false;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    const bool negative = buffer[0] == '-';
    const char *digits = negative ? buffer + 1 : buffer;
    // strtoull would itself skip blanks and take a sign, so the first character must be a digit;
    // this turns away "+5" and "--5".
    if (!(digits[0] >= '0' && digits[0] <= '9'))
        return false;
    // The base is chosen here because strtoull, left to choose, would read a leading zero as
    // octal: 010 gives 10, and -0x10 gives -16.
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    char *end = nullptr;
    errno = 0;
    const unsigned long long magnitude = strtoull(digits, &end, hex ? 16 : 10);
    // A bare 0x stops at the x and is refused as trailing text. Magnitudes up to 4294967295 pass
    // with either sign, so the negation cannot overflow; narrower ranges are left to the callers.
    if (errno != 0 || *end != '\0' || magnitude > 0xFFFFFFFFull)
        return false;
    *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

bool store_value(board_state *state, const state_key &key, long long value) {
    auto *field = reinterpret_cast<unsigned char *>(state) + key.offset;
    switch (key.type) {
    case U32:
        if (value < 0 || value > 0xFFFFFFFFll)
            return false;
        *reinterpret_cast<uint32_t *>(field) = static_cast<uint32_t>(value);
        return true;
    case I32:
        if (value < INT32_MIN || value > INT32_MAX)
            return false;
        *reinterpret_cast<int32_t *>(field) = static_cast<int32_t>(value);
        return true;
    // U8 narrows only the accepted values. The fields behind it, celsius and last_command_byte,
    // are uint32_t, so all four bytes are written.
    case U8:
        if (value < 0 || value > 255)
            return false;
        *reinterpret_cast<uint32_t *>(field) = static_cast<uint32_t>(value);
        return true;
    }
    return false;
}

// Wording for error messages; the bounds must stay equal to those store_value checks.
const char *type_range(value_type type) {
    switch (type) {
    case U32:
        return "0 to 4294967295";
    case I32:
        return "-2147483648 to 2147483647";
    case U8:
        return "0 to 255";
    }
    return "";
}

// The text is a slice without a terminator, so the lengths are compared first. That also stops
// "clock" from matching "clock_day".
bool key_is(const char *text, size_t length, const char *name) {
    return strlen(name) == length && memcmp(text, name, length) == 0;
}

constexpr size_t state_key_count = sizeof state_keys / sizeof state_keys[0];

// Applies one "key=value"; marks the key in `seen`, when given, so a loader
// can tell a file that lacks one.
bool set_from(board_state *state, const char *text, size_t length, char *error,
              bool *seen = nullptr) {
    const char *equals = static_cast<const char *>(memchr(text, '=', length));
    if (equals == nullptr) {
        snprintf(error, sim_error_size, "'%.*s' is not KEY=VALUE", static_cast<int>(length), text);
        return false;
    }
    const size_t key_length = static_cast<size_t>(equals - text);
    const char *value_text = equals + 1;
    const size_t value_length = length - key_length - 1;
    // Clearing the pins hands all the clock fields back to the system clock; the old bytes stay in
    // clock but are no longer written to the file.
    if (key_is(text, key_length, "clock")) {
        if (value_length == 6 && memcmp(value_text, "system", 6) == 0) {
            state->clock_pins = 0;
            return true;
        }
        snprintf(error, sim_error_size, "clock takes only the value 'system'");
        return false;
    }
    long long value = 0;
    const bool number = parse_integer(value_text, value_length, &value);
    for (size_t index = 0; index < state_key_count; ++index) {
        const state_key &key = state_keys[index];
        if (!key_is(text, key_length, key.name))
            continue;
        if (number && store_value(state, key, value)) {
            if (seen != nullptr)
                seen[index] = true;
            return true;
        }
        snprintf(error, sim_error_size, "%s must be a number from %s, not '%.*s'", key.name,
                 type_range(key.type), static_cast<int>(value_length), value_text);
        return false;
    }
    for (int field = 0; field < CLOCK_FIELDS; ++field) {
        if (!key_is(text, key_length, clock_keys[field]))
            continue;
        if (number && value >= 0 && value <= 255) {
            state->clock[field] = static_cast<uint8_t>(value);
            // Giving a clock field a value also pins it: clock_hours=7 puts 7 in clock[2] and
            // turns a pin mask of 0 into 4.
            state->clock_pins |= 1u << field;
            return true;
        }
        snprintf(error, sim_error_size, "%s must be a number from 0 to 255, not '%.*s'",
                 clock_keys[field], static_cast<int>(value_length), value_text);
        return false;
    }
    snprintf(error, sim_error_size, "unknown key '%.*s'", static_cast<int>(key_length), text);
    return false;
}

// Names are tried first, then a number from 1 to 4095, so an error missing from the table can
// still be given by its value.
bool errno_from_name(const char *text, size_t length, int *value) {
    for (const errno_name &entry : errno_names) {
        if (key_is(text, length, entry.name)) {
            *value = entry.value;
            return true;
        }
    }
    long long number = 0;
    if (parse_integer(text, length, &number) && number > 0 && number < 4096) {
        *value = static_cast<int>(number);
        return true;
    }
    return false;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Request kind names: standby, clock, temperature, command, speed, or a number.
bool kind_from_name(const char *name, size_t length, unsigned long *kind) {
    for (const kind_name &entry : kind_names) {
        if (key_is(name, length, entry.name)) {
            *kind = entry.kind;
            return true;
        }
    }
    long long number = 0;
    if (parse_integer(name, length, &number) && number >= 0) {
        *kind = static_cast<unsigned long>(number);
        return true;
    }
    return false;
}

// Splits the text at the first equals sign and at a colon before it. In standby:3=EIO the selector
// is 9 characters long, the kind 7, the operation 1 and the value 3. The rule may be partly filled
// on failure, so the caller must count it only on success.
bool parse_rule(sim_rule *rule, rule_action action, const char *text, size_t length, char *error) {
    const char *equals = static_cast<const char *>(memchr(text, '=', length));
    if (equals == nullptr) {
        snprintf(error, sim_error_size, "'%.*s' is not KIND[:OP]=VALUE", static_cast<int>(length),
                 text);
        return false;
    }
    const size_t selector_length = static_cast<size_t>(equals - text);
    const char *colon = static_cast<const char *>(memchr(text, ':', selector_length));
    const size_t kind_length =
        colon != nullptr ? static_cast<size_t>(colon - text) : selector_length;
    rule->action = action;
    rule->op = -1;
    if (!kind_from_name(text, kind_length, &rule->kind)) {
        snprintf(error, sim_error_size, "unknown request kind '%.*s'",
                 static_cast<int>(kind_length), text);
        return false;
    }
    if (colon != nullptr) {
        long long op = 0;
        // A colon with nothing after it gives length 0, which parse_integer refuses, so
        // standby:=EIO is an error and not a rule for any operation.
        const size_t op_length = selector_length - kind_length - 1;
        if (!parse_integer(colon + 1, op_length, &op) || op < 0 || op > 0xFFFFFFFFll) {
            snprintf(error, sim_error_size, "operation '%.*s' is not a number",
                     static_cast<int>(op_length), colon + 1);
            return false;
        }
        rule->op = static_cast<int>(op);
    }
    const char *value = equals + 1;
    const size_t value_length = length - selector_length - 1;
    long long number = 0;
    switch (action) {
    case RULE_REFUSE:
        if (errno_from_name(value, value_length, &rule->value))
            return true;
        snprintf(error, sim_error_size, "unknown error '%.*s' (an E... name or a number)",
                 static_cast<int>(value_length), value);
        return false;
    case RULE_RESULT:
        if (parse_integer(value, value_length, &number) && number >= INT32_MIN &&
            number <= INT32_MAX) {
            rule->value = static_cast<int>(number);
            return true;
        }
        snprintf(error, sim_error_size, "result '%.*s' is not a number",
                 static_cast<int>(value_length), value);
        return false;
    case RULE_REPLY:
        // Two digits make a byte: 0a1F becomes the bytes 10 and 31 with reply_size 2. Refusing odd
        // lengths also keeps value[i + 1] inside the value.
        if (value_length == 0 || value_length % 2 != 0 || value_length / 2 > sizeof rule->reply) {
            snprintf(error, sim_error_size, "reply '%.*s' is not 1 to 16 bytes in hex",
                     static_cast<int>(value_length), value);
            return false;
        }
        for (size_t i = 0; i < value_length; i += 2) {
            const int high = hex_digit(value[i]);
            const int low = hex_digit(value[i + 1]);
            if (high < 0 || low < 0) {
                snprintf(error, sim_error_size, "reply '%.*s' is not hex",
                         static_cast<int>(value_length), value);
                return false;
            }
            rule->reply[i / 2] = static_cast<uint8_t>(high * 16 + low);
        }
        rule->reply_size = value_length / 2;
        return true;
    }
    return false;
}

// Reads until end of file, as one read may return only part. A file of exactly `size` bytes fails,
// since a full buffer is refused before the end has been seen. The length is set only on success.
bool read_whole(int fd, char *text, size_t size, size_t *length) {
    size_t used = 0;
    for (;;) {
        if (used == size)
            return false;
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

// Makes each parent in turn by cutting the path at its slashes: /a/b/c makes /a, then /a/b, then
// the whole. The search starts past the first character so that a leading slash does not yield an
// empty name. Each slash is put back before any return, so the caller can still print the path.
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

} // namespace

void board_state_defaults(board_state *state) {
    // Zeroing also clears clock_pins, so a fresh board follows the system clock.
    memset(state, 0, sizeof *state);
    state->standby_timeout = 10;
    state->disk_mask = 3;
    state->standby_state = 1;
    state->program_speed = 3000;
    state->actual_speed = 2950;
    state->status = 0;
    state->celsius = 41;
}

bool board_state_set(board_state *state, const char *assignment, char *error) {
    return set_from(state, assignment, strlen(assignment), error);
}

// snprintf returns the length it wanted, not what it wrote, so the running total is right only
// while all the text fits; the caller's buffer must have room for the longest values.
size_t board_state_format(const board_state *state, char *text, size_t size) {
    size_t used = static_cast<size_t>(snprintf(text, size, "# board-sim state\n"));
    for (const state_key &key : state_keys) {
        const auto *field = reinterpret_cast<const unsigned char *>(state) + key.offset;
        if (key.type == I32)
            used += static_cast<size_t>(snprintf(text + used, size - used, "%s=%d\n", key.name,
                                                 *reinterpret_cast<const int32_t *>(field)));
        else
            used += static_cast<size_t>(snprintf(text + used, size - used, "%s=%u\n", key.name,
                                                 *reinterpret_cast<const uint32_t *>(field)));
    }
    // Only pinned fields are written, because reading a clock key back pins it. Writing the others
    // would freeze them at the next load.
    for (int field = 0; field < CLOCK_FIELDS; ++field)
        if ((state->clock_pins & (1u << field)) != 0)
            used += static_cast<size_t>(snprintf(text + used, size - used, "%s=%u\n",
                                                 clock_keys[field], state->clock[field]));
    return used;
}

bool board_state_path(char *path, size_t size, char *error) {
    const char *named = getenv("BOARD_SIM_STATE");
    // An empty variable counts as unset. A path named here is used as it stands, and its folder is
    // not created.
    if (named != nullptr && named[0] != '\0') {
        snprintf(path, size, "%s", named);
        return true;
    }
    const char *xdg = getenv("XDG_STATE_HOME");
    const char *home = getenv("HOME");
    char folder[4096];
    if (xdg != nullptr && xdg[0] == '/')
        snprintf(folder, sizeof folder, "%s/board-sim", xdg);
    else if (home != nullptr && home[0] == '/')
        snprintf(folder, sizeof folder, "%s/.local/state/board-sim", home);
    else {
        snprintf(error, sim_error_size,
                 "no state file: set BOARD_SIM_STATE, XDG_STATE_HOME or HOME");
        return false;
    }
    if (!make_folder(folder)) {
        snprintf(error, sim_error_size, "cannot make %s: %s", folder, strerror(errno));
        return false;
    }
    snprintf(path, size, "%s/state", folder);
    return true;
}

// The lock sits on a file of its own because a save renames a new file over the state: a lock on
// the state file itself would stay with the replaced one, and a second run could lock the new one
// at the same time.
bool board_session_begin(board_session *session, const char *path, char *error) {
    snprintf(session->path, sizeof session->path, "%s", path);
    char lock_path[4200];
    snprintf(lock_path, sizeof lock_path, "%s.lock", path);
    session->lock_fd = open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (session->lock_fd < 0) {
        snprintf(error, sim_error_size, "cannot open %s: %s", lock_path, strerror(errno));
        return false;
    }
    while (flock(session->lock_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            snprintf(error, sim_error_size, "cannot lock %s: %s", lock_path, strerror(errno));
            close(session->lock_fd);
            return false;
        }
    }
    return true;
}

// Applies the file's lines over the defaults one by one, so after a failure the state can be a
// mixture of both and must not be saved.
bool board_session_load(board_session *session, board_state *state, char *error) {
    board_state_defaults(state);
    const int fd = open(session->path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        snprintf(error, sim_error_size, "cannot read %s: %s", session->path, strerror(errno));
        return false;
    }
    char text[8192];
    size_t length = 0;
    const bool whole = read_whole(fd, text, sizeof text, &length);
    const int read_errno = errno;
    close(fd);
    if (!whole) {
        snprintf(error, sim_error_size, "cannot read %s: %s", session->path,
                 length == 0 && read_errno != 0 ? strerror(read_errno) : "file too large");
        return false;
    }
    bool seen[state_key_count] = {};
    int line_number = 0;
    for (size_t start = 0; start < length;) {
        const char *line = text + start;
        const char *newline = static_cast<const char *>(memchr(line, '\n', length - start));
        const size_t line_length =
            newline != nullptr ? static_cast<size_t>(newline - line) : length - start;
        start += line_length + 1;
        ++line_number;
        // A last line without a newline may have lost its tail: celsius=41 cut to celsius=4 would
        // otherwise pass as a valid number.
        if (newline == nullptr) {
            snprintf(error, sim_error_size, "%s: line %d: not ended (file cut short?)",
                     session->path, line_number);
            return false;
        }
        if (line_length == 0 || line[0] == '#')
            continue;
        char message[sim_error_size];
        if (!set_from(state, line, line_length, message, seen)) {
            snprintf(error, sim_error_size, "%s: line %d: %s", session->path, line_number, message);
            return false;
        }
    }
    // A cut between lines leaves the remaining lines valid, so only this check notices it; an
    // empty file fails here on standby_timeout. Clock keys are not tracked, since their absence
    // means the system clock.
    for (size_t key = 0; key < state_key_count; ++key) {
        if (!seen[key]) {
            snprintf(error, sim_error_size, "%s: no value for %s (file cut short?)", session->path,
                     state_keys[key].name);
            return false;
        }
    }
    return true;
}

// Must run under the session's lock: the temporary name is the same for each run on this path, so
// two unlocked saves would write into one file. The old state stays untouched until the rename.
bool board_session_save(board_session *session, const board_state *state, char *error) {
    char text[2048];
    const size_t length = board_state_format(state, text, sizeof text);
    char temporary[4200];
    snprintf(temporary, sizeof temporary, "%s.new", session->path);
    // Written beside the file and renamed over it, so no reader sees half a state.
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        snprintf(error, sim_error_size, "cannot write %s: %s", temporary, strerror(errno));
        return false;
    }
    const bool written = write_whole(fd, text, length);
    const int write_errno = errno;
    // close can report a write error that write did not, so the new file replaces the state only
    // when both succeed. If write failed, its saved errno is shown, as close may have changed the
    // current one.
    if (close(fd) != 0 || !written) {
        snprintf(error, sim_error_size, "cannot write %s: %s", temporary,
                 strerror(written ? errno : write_errno));
        unlink(temporary);
        return false;
    }
    if (rename(temporary, session->path) != 0) {
        snprintf(error, sim_error_size, "cannot replace %s: %s", session->path, strerror(errno));
        unlink(temporary);
        return false;
    }
    return true;
}

// Closing the descriptor releases the lock, so any save must come before this.
void board_session_end(board_session *session) {
    close(session->lock_fd);
    session->lock_fd = -1;
}

// Appends to the rules already there, so lists for different actions share the sim_max_rules
// places. Empty items are skipped, which makes an empty list or a stray comma acceptable.
bool sim_rules_parse(sim_rules *rules, rule_action action, const char *list, char *error) {
    for (const char *item = list; *item != '\0';) {
        const char *comma = strchr(item, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - item) : strlen(item);
        if (length > 0) {
            if (rules->count == sim_max_rules) {
                snprintf(error, sim_error_size, "more than %zu rules", sim_max_rules);
                return false;
            }
            if (!parse_rule(&rules->rule[rules->count], action, item, length, error))
                return false;
            ++rules->count;
        }
        item += length + (comma != nullptr ? 1 : 0);
    }
    return true;
}

bool sim_rules_parse_stop(sim_rules *rules, const char *mode, char *error) {
    if (strcmp(mode, "halt") == 0 || strcmp(mode, "return") == 0) {
        rules->stop_returns = mode[0] == 'r';
        return true;
    }
    snprintf(error, sim_error_size, "stop mode '%s' is neither 'halt' nor 'return'", mode);
    return false;
}

bool sim_rules_from_environment(sim_rules *rules, char *error) {
    // The list parser appends, so the count has to start at zero. Zeroing also makes halting the
    // choice when BOARD_SIM_STOP is unset or empty.
    memset(rules, 0, sizeof *rules);
    constexpr struct {
        const char *variable;
        rule_action action;
    } sources[] = {
        {"BOARD_SIM_REFUSE", RULE_REFUSE},
        {"BOARD_SIM_RESULT", RULE_RESULT},
        {"BOARD_SIM_REPLY", RULE_REPLY},
    };
    for (const auto &source : sources) {
        const char *list = getenv(source.variable);
        if (list != nullptr && !sim_rules_parse(rules, source.action, list, error))
            return false;
    }
    const char *stop = getenv("BOARD_SIM_STOP");
    return stop == nullptr || stop[0] == '\0' || sim_rules_parse_stop(rules, stop, error);
}
