// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "board_rules.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns rule text such as "standby:3=EIO,clock=ENODEV" into entries of a board_rules table, and
// quotes bad input for messages. sim_rules_from_environment clears the table and hands three list
// variables to sim_rules_parse, which cuts a list at its commas and passes each piece to
// parse_rule. That splits off kind, operation and value, and the action decides how the value is
// read. New rules go in at the table's current count, so several lists can add to one table. The
// rule parsers write their reason for refusing into the caller's error buffer, which must hold
// sim_error_size bytes.
struct errno_name {
    const char *name;
    int value;
};

// Names are compared exactly, so "eio" matches nothing here and then fails as a number too. An
// errno without an entry has to be given by number.
constexpr errno_name errno_names[] = {
    {"EPERM", EPERM},   {"EIO", EIO},       {"ENXIO", ENXIO},           {"EAGAIN", EAGAIN},
    {"EACCES", EACCES}, {"EFAULT", EFAULT}, {"EBUSY", EBUSY},           {"ENODEV", ENODEV},
    {"EINVAL", EINVAL}, {"ENOTTY", ENOTTY}, {"EOPNOTSUPP", EOPNOTSUPP}, {"ETIMEDOUT", ETIMEDOUT},
    {"EBADF", EBADF},   {"ENOSYS", ENOSYS},
};

// The longest rule a list may hold: a kind, an operation and 16 bytes in hex.
constexpr size_t rule_text_size = 128;

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A kind by name from the model's table, or by its request number.
bool kind_from_text(const char *text, u32 *number) {
    const board_kind *kind = board_kind_by_name(text, strlen(text));
    if (kind != nullptr) {
        *number = kind->number;
        return true;
    }
    long long value = 0;
    // sim_parse_integer lets through at most 0xFFFFFFFF, so with negatives refused here the cast
    // to u32 loses nothing. The number need not be one that the model's table knows.
    if (sim_parse_integer(text, &value) && value >= 0) {
        *number = static_cast<u32>(value);
        return true;
    }
    return false;
}

bool errno_from_text(const char *text, s32 *value, char *error) {
    for (const errno_name &entry : errno_names) {
        if (strcmp(text, entry.name) == 0) {
            *value = entry.value;
            return true;
        }
    }
    char quoted[sim_error_size / 4];
    sim_quote(quoted, sizeof quoted, text);
    long long number = 0;
    if (!sim_parse_integer(text, &number)) {
        snprintf(error, sim_error_size, "unknown error '%s' (an E... name or a number)", quoted);
        return false;
    }
    // Linux system calls report errors as -1 to -4095, and 0 would mean no error at all.
    if (number < 1 || number > 4095) {
        snprintf(error, sim_error_size, "error '%s' is not an errno: it must be 1 to 4095", quoted);
        return false;
    }
    *value = static_cast<s32>(number);
    return true;
}

bool reply_from_text(const char *text, board_rule *rule, char *error) {
    const size_t length = strlen(text);
    char quoted[sim_error_size / 4];
    sim_quote(quoted, sizeof quoted, text);
    // The size test has to come before the loop, which writes rule->reply without a bound of its
    // own. An even length also means text[i + 1] is a digit of the pair and not the terminator.
    if (length == 0 || length % 2 != 0 || length / 2 > sizeof rule->reply) {
        snprintf(error, sim_error_size, "reply '%s' is not 1 to %u bytes in hex", quoted,
                 BOARD_RECORD_MAX);
        return false;
    }
    // For "0aFF" the first pair gives 0 * 16 + 10 = 10 and the second 15 * 16 + 15 = 255, so
    // reply_size becomes 2.
    for (size_t i = 0; i < length; i += 2) {
        const int high = hex_digit(text[i]);
        const int low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) {
            snprintf(error, sim_error_size, "reply '%s' is not hex", quoted);
            return false;
        }
        rule->reply[i / 2] = static_cast<u8>(high * 16 + low);
    }
    rule->reply_size = static_cast<u32>(length / 2);
    return true;
}

// One rule, "KIND[:OP]=VALUE", NUL-terminated in a buffer of its own.
bool parse_rule(board_rule *rule, board_rule_action action, char *text, char *error) {
    char quoted[sim_error_size / 4];
    char *equals = strchr(text, '=');
    if (equals == nullptr) {
        sim_quote(quoted, sizeof quoted, text);
        snprintf(error, sim_error_size, "'%s' is not KIND[:OP]=VALUE", quoted);
        return false;
    }
    *equals = '\0';
    const char *value = equals + 1;
    // The text is cut in place, at the equals sign first, so a colon inside the value is not taken
    // for the one before an operation. "standby:3=EIO" ends up as "standby", "3" and "EIO".
    char *colon = strchr(text, ':');
    if (colon != nullptr)
        *colon = '\0';
    *rule = {};
    rule->action = action;
    // any_op tells a rule without an operation from one for operation 0: "command=EIO" and
    // "command:0=EIO" both leave op at 0.
    rule->any_op = colon == nullptr;
    if (!kind_from_text(text, &rule->kind)) {
        sim_quote(quoted, sizeof quoted, text);
        snprintf(error, sim_error_size, "unknown request kind '%s'", quoted);
        return false;
    }
    if (colon != nullptr) {
        long long op = 0;
        if (!sim_parse_integer(colon + 1, &op) || op < 0) {
            sim_quote(quoted, sizeof quoted, colon + 1);
            snprintf(error, sim_error_size, "operation '%s' is not a number", quoted);
            return false;
        }
        // A kind given by a number outside the model's table has no op_width to consult, so its
        // operation is accepted as it stands.
        const board_kind *kind = board_kind_by_number(rule->kind);
        if (kind != nullptr && kind->op_width == BOARD_OP_NONE) {
            snprintf(error, sim_error_size, "%s requests have no operation code", kind->name);
            return false;
        }
        rule->op = static_cast<u32>(op);
    }
    long long number = 0;
    switch (action) {
    case BOARD_RULE_REFUSE:
        return errno_from_text(value, &rule->value, error);
    case BOARD_RULE_RESULT:
        sim_quote(quoted, sizeof quoted, value);
        if (!sim_parse_integer(value, &number) || number < INT32_MIN || number > INT32_MAX) {
            snprintf(error, sim_error_size, "result '%s' is not a 32-bit number", quoted);
            return false;
        }
        if (number == -1) {
            snprintf(error, sim_error_size,
                     "result -1 is a refusal and needs an errno: use --refuse");
            return false;
        }
        rule->value = static_cast<s32>(number);
        return true;
    case BOARD_RULE_REPLY:
        return reply_from_text(value, rule, error);
    }
    return false;
}

} // namespace

bool sim_parse_integer(const char *text, long long *value) {
    const bool negative = text[0] == '-';
    const char *digits = negative ? text + 1 : text;
    // strtoull would skip leading blanks and take a sign of its own, so "- 5", "+5" and "--5" are
    // turned away here by asking for a digit first.
    if (!(digits[0] >= '0' && digits[0] <= '9'))
        return false;
    // The base is chosen here and not left to strtoull, so a leading zero does not mean octal:
    // "010" is 10. A bare "0x" fails below, because the conversion stops at the x.
    const bool hex = digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    char *end = nullptr;
    errno = 0;
    const unsigned long long magnitude = strtoull(digits, &end, hex ? 16 : 10);
    // The limit applies to the magnitude, so results run from -4294967295 to 4294967295 and
    // callers narrow them to their own range.
    if (errno != 0 || *end != '\0' || magnitude > 0xFFFFFFFFull)
        return false;
    *value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    return true;
}

void sim_quote(char *out, size_t size, const char *text) {
    constexpr size_t shown = 40;
    size_t used = 0;
    size_t taken = 0;
    // One escaped byte takes four characters and snprintf adds a NUL, so the loop goes on only
    // while that much room is left. The backslash is escaped as well, which keeps a typed "\x41"
    // apart from an escaped byte.
    for (; text[taken] != '\0' && taken < shown && used + 5 < size; ++taken) {
        const auto byte = static_cast<unsigned char>(text[taken]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            out[used++] = static_cast<char>(byte);
        else
            used += static_cast<size_t>(snprintf(out + used, size - used, "\\x%02x", byte));
    }
    if (text[taken] != '\0' && used + 4 <= size) {
        memcpy(out + used, "...", 3);
        used += 3;
    }
    out[used] = '\0';
}

bool sim_rules_parse(board_rules *rules, board_rule_action action, const char *list, char *error) {
    for (const char *item = list; *item != '\0';) {
        const char *comma = strchr(item, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - item) : strlen(item);
        // Moving on before the empty test lets "a,,b" and a trailing comma pass without looping on
        // the same spot. The copy below therefore has to step back over the piece and its comma.
        item += length + (comma != nullptr ? 1 : 0);
        if (length == 0)
            continue;
        char text[rule_text_size];
        if (length >= sizeof text) {
            snprintf(error, sim_error_size, "a rule of %zu characters is too long", length);
            return false;
        }
        memcpy(text, item - length - (comma != nullptr ? 1 : 0), length);
        text[length] = '\0';
        // Tested before parse_rule, which writes straight into the slot at count.
        if (rules->count == BOARD_MAX_RULES) {
            snprintf(error, sim_error_size, "more than %u rules", BOARD_MAX_RULES);
            return false;
        }
        if (!parse_rule(&rules->rule[rules->count], action, text, error))
            return false;
        // Counted only after it parsed, so a refused rule may leave its slot partly filled but
        // never becomes part of the table.
        ++rules->count;
    }
    return true;
}

bool sim_rules_parse_stop(board_rules *rules, const char *mode, char *error) {
    if (strcmp(mode, "halt") == 0 || strcmp(mode, "return") == 0) {
        rules->stop_returns = mode[0] == 'r';
        return true;
    }
    char quoted[sim_error_size / 4];
    sim_quote(quoted, sizeof quoted, mode);
    snprintf(error, sim_error_size, "stop mode '%s' is neither 'halt' nor 'return'", quoted);
    return false;
}

bool sim_rules_from_environment(board_rules *rules, char *error) {
    *rules = {};
    constexpr struct {
        const char *variable;
        board_rule_action action;
    } sources[] = {
        {rules_refuse_variable, BOARD_RULE_REFUSE},
        {rules_result_variable, BOARD_RULE_RESULT},
        {rules_reply_variable, BOARD_RULE_REPLY},
    };
    for (const auto &source : sources) {
        const char *list = getenv(source.variable);
        // The inner message needs its own buffer, since it is an argument of the snprintf that
        // writes error and the two must not overlap.
        char message[sim_error_size];
        if (list != nullptr && !sim_rules_parse(rules, source.action, list, message)) {
            snprintf(error, sim_error_size, "%s: %s", source.variable, message);
            return false;
        }
    }
    const char *stop = getenv(rules_stop_variable);
    // A stop variable that is set but empty counts as not set, which leaves stop_returns as
    // cleared above. The launcher exports the variable even when no mode was chosen.
    return stop == nullptr || stop[0] == '\0' || sim_rules_parse_stop(rules, stop, error);
}
