// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "rule_text.h"

#include "board_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The model's errno names must be this system's own numbers.
#define BOARD_ERRNO(name, number) static_assert(E##name == (number));
#include "board_errnos.h"
#undef BOARD_ERRNO

// The longest rule a list may hold: a kind, an operation and 16 bytes in hex.
constexpr size_t rule_text_size = 128;

// One rule, "KIND[:OP]=VALUE", NUL-terminated in a buffer of its own; the
// message of a refusal quotes the piece at fault.
bool parse_rule(board_rule *rule, board_rule_action action, char *text, char *error) {
    const board_parse_error parsed = board_rule_parse(rule, action, text);
    if (parsed == BOARD_PARSE_OK)
        return true;
    char quoted[message_size / 4];
    quote_text(quoted, sizeof quoted, text);
    if (parsed == BOARD_PARSE_NOT_A_RULE) {
        snprintf(error, message_size, "'%s' is not KIND[:OP]=VALUE", quoted);
        return false;
    }
    char *equals = strchr(text, '=');
    *equals = '\0';
    const char *value = equals + 1;
    char *colon = strchr(text, ':');
    if (colon != nullptr)
        *colon = '\0';
    const char *op = colon != nullptr ? colon + 1 : "";
    const board_kind *kind = board_kind_by_number(rule->kind);
    switch (parsed) {
    case BOARD_PARSE_UNKNOWN_KIND:
        quote_text(quoted, sizeof quoted, text);
        snprintf(error, message_size, "unknown request kind '%s'", quoted);
        break;
    case BOARD_PARSE_BAD_OPERATION:
        quote_text(quoted, sizeof quoted, op);
        snprintf(error, message_size, "operation '%s' is not a number", quoted);
        break;
    case BOARD_PARSE_NO_OPERATION:
        snprintf(error, message_size, "%s requests have no operation code",
                 kind != nullptr ? kind->name : text);
        break;
    case BOARD_PARSE_UNKNOWN_ERRNO:
        quote_text(quoted, sizeof quoted, value);
        snprintf(error, message_size, "unknown error '%s' (an E... name or a number)", quoted);
        break;
    case BOARD_PARSE_ERRNO_RANGE:
        quote_text(quoted, sizeof quoted, value);
        snprintf(error, message_size, "error '%s' is not an errno: it must be 1 to %d", quoted,
                 BOARD_ERRNO_MAX);
        break;
    case BOARD_PARSE_ERRNO_KERNEL:
        quote_text(quoted, sizeof quoted, value);
        snprintf(error, message_size,
                 "%s '%s' is one of the kernel's own errors (%d to %d), which no system call "
                 "returns",
                 action == BOARD_RULE_RESULT ? "result" : "error", quoted, BOARD_ERRNO_KERNEL_FIRST,
                 BOARD_ERRNO_KERNEL_LAST);
        break;
    case BOARD_PARSE_OPERATION_RANGE:
        quote_text(quoted, sizeof quoted, op);
        snprintf(error, message_size, "%s requests carry an operation code of 0 to 255, not '%s'",
                 kind != nullptr ? kind->name : text, quoted);
        break;
    case BOARD_PARSE_RESULT_RANGE:
        quote_text(quoted, sizeof quoted, value);
        snprintf(error, message_size, "result '%s' is not a 32-bit number", quoted);
        break;
    case BOARD_PARSE_RESULT_REFUSAL:
        snprintf(error, message_size, "result -1 is a refusal and needs an errno: use --refuse");
        break;
    case BOARD_PARSE_REPLY_SIZE:
        quote_text(quoted, sizeof quoted, value);
        snprintf(error, message_size, "reply '%s' is not 1 to %u bytes in hex", quoted,
                 BOARD_RECORD_MAX);
        break;
    case BOARD_PARSE_REPLY_HEX:
        quote_text(quoted, sizeof quoted, value);
        snprintf(error, message_size, "reply '%s' is not hex", quoted);
        break;
    default:
        snprintf(error, message_size, "'%s' is not a rule", quoted);
        break;
    }
    return false;
}

} // namespace

void quote_text(char *out, size_t size, const char *text) {
    constexpr size_t shown = 40;
    size_t used = 0;
    size_t taken = 0;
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

bool rules_parse_list(board_rules *rules, board_rule_action action, const char *list, char *error) {
    for (const char *item = list; *item != '\0';) {
        const char *comma = strchr(item, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - item) : strlen(item);
        item += length + (comma != nullptr ? 1 : 0);
        if (length == 0)
            continue;
        char text[rule_text_size];
        if (length >= sizeof text) {
            snprintf(error, message_size, "a rule of %zu characters is too long", length);
            return false;
        }
        memcpy(text, item - length - (comma != nullptr ? 1 : 0), length);
        text[length] = '\0';
        if (rules->count == BOARD_MAX_RULES) {
            snprintf(error, message_size, "more than %u rules", BOARD_MAX_RULES);
            return false;
        }
        if (!parse_rule(&rules->rule[rules->count], action, text, error))
            return false;
        ++rules->count;
    }
    return true;
}

bool rules_parse_stop(board_rules *rules, const char *mode, char *error) {
    if (strcmp(mode, "halt") == 0 || strcmp(mode, "return") == 0) {
        rules->stop_returns = mode[0] == 'r';
        return true;
    }
    char quoted[message_size / 4];
    quote_text(quoted, sizeof quoted, mode);
    snprintf(error, message_size, "stop mode '%s' is neither 'halt' nor 'return'", quoted);
    return false;
}
