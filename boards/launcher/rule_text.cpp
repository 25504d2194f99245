// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "rule_text.h"

#include "board_text.h"
#include "parse_message.h"
#include "quote.h"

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

// One rule, "KIND[:OP]=VALUE", NUL-terminated in a buffer of its own, which
// the message of a refusal takes apart.
bool parse_rule(board_rule *rule, board_rule_action action, char *text, text_room error) {
    const board_parse_error parsed = board_rule_parse(rule, action, text);
    if (parsed == BOARD_PARSE_OK)
        return true;
    refused_text refused = {text, text, "", "", nullptr, action};
    // Without its '=', the model read no further.
    char *equals = strchr(text, '=');
    if (equals != nullptr) {
        refused.kind = board_kind_by_number(rule->kind);
        *equals = '\0';
        refused.value = equals + 1;
        char *colon = strchr(text, ':');
        if (colon != nullptr) {
            *colon = '\0';
            refused.operation = colon + 1;
        }
    }
    parse_message(error, parsed, refused);
    return false;
}

} // namespace

bool rules_parse_list(board_rules *rules, board_rule_action action, const char *list,
                      text_room error) {
    for (const char *item = list; *item != '\0';) {
        const char *comma = strchr(item, ',');
        const size_t length = comma != nullptr ? static_cast<size_t>(comma - item) : strlen(item);
        item += length + (comma != nullptr ? 1 : 0);
        if (length == 0)
            continue;
        char text[rule_text_size];
        if (length >= sizeof text) {
            error.say("a rule of %zu characters is too long", length);
            return false;
        }
        memcpy(text, item - length - (comma != nullptr ? 1 : 0), length);
        text[length] = '\0';
        if (rules->count == BOARD_MAX_RULES) {
            error.say("more than %u rules", BOARD_MAX_RULES);
            return false;
        }
        if (!parse_rule(&rules->rule[rules->count], action, text, error))
            return false;
        ++rules->count;
    }
    return true;
}

bool rules_parse_stop(board_rules *rules, const char *mode, text_room error) {
    if (strcmp(mode, "halt") == 0 || strcmp(mode, "return") == 0) {
        rules->stop_returns = mode[0] == 'r';
        return true;
    }
    char quoted[message_size / 4];
    quote(quoted, mode, quote_form::piece);
    error.say("stop mode '%s' is neither 'halt' nor 'return'", quoted);
    return false;
}
