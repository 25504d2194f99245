// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "parse_message.h"

#include "quote.h"

#include <cstring>

namespace {

// What a message shows for each "%s" of its words: a part of what the user
// wrote, quoted, or the board's own words for it.
enum text_part : unsigned char {
    no_part,
    item_part,
    name_part,
    operation_part,
    value_part,
    kind_name_part, // the kind's own name, or what was written for it
    key_range_part,
    action_part, // "error" or "result"
    part_count
};

struct reason_words {
    board_parse_error error;
    const char *format;
    text_part parts[3];
};

// The board's limits, as the words below give them.
static_assert(BOARD_ERRNO_MAX == 4095 && BOARD_ERRNO_KERNEL_FIRST == 512 &&
              BOARD_ERRNO_KERNEL_LAST == 531 && BOARD_RECORD_MAX == 16);

// clang-format off
constexpr reason_words reasons[] = {
    // a state's assignments
    {BOARD_PARSE_UNKNOWN_KEY,      "unknown key '%s'",                            {name_part}},
    {BOARD_PARSE_CLOCK_NOT_SYSTEM, "clock takes only the value 'system'",         {}},
    {BOARD_PARSE_OUT_OF_RANGE,     "%s must be a number from %s, not '%s'",       {name_part, key_range_part, value_part}},
    // the rules' items
    {BOARD_PARSE_NOT_A_RULE,       "'%s' is not KIND[:OP]=VALUE",                 {item_part}},
    {BOARD_PARSE_UNKNOWN_KIND,     "unknown request kind '%s'",                   {name_part}},
    {BOARD_PARSE_BAD_OPERATION,    "operation '%s' is not a number",              {operation_part}},
    {BOARD_PARSE_NO_OPERATION,     "%s requests have no operation code",          {kind_name_part}},
    {BOARD_PARSE_UNKNOWN_ERRNO,    "unknown error '%s' (an E... name or a number)", {value_part}},
    {BOARD_PARSE_ERRNO_RANGE,      "error '%s' is not an errno: it must be 1 to 4095", {value_part}},
    {BOARD_PARSE_ERRNO_KERNEL,     "%s '%s' is one of the kernel's own errors (512 to 531), which no system call returns", {action_part, value_part}},
    {BOARD_PARSE_OPERATION_RANGE,  "%s requests carry an operation code of 0 to 255, not '%s'", {kind_name_part, operation_part}},
    {BOARD_PARSE_RESULT_RANGE,     "result '%s' is not a 32-bit number",          {value_part}},
    {BOARD_PARSE_RESULT_REFUSAL,   "result -1 is a refusal and needs an errno: use --refuse", {}},
    {BOARD_PARSE_REPLY_SIZE,       "reply '%s' is not 1 to 16 bytes in hex",      {value_part}},
    {BOARD_PARSE_REPLY_HEX,        "reply '%s' is not hex",                       {value_part}},
};
// clang-format on

// For a reason that has no words of its own.
constexpr reason_words not_understood = {
    BOARD_PARSE_NOT_A_NUMBER, "'%s' is not understood", {item_part}};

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

// The range of a key's values; the clock fields are bytes.
const char *key_range(const char *name) {
    for (const board_state_key &key : board_state_keys)
        if (strcmp(name, key.name) == 0)
            return type_range(key.type);
    return type_range(BOARD_VALUE_U8);
}

} // namespace

void parse_message(text_room out, board_parse_error error, const refused_text &text) {
    const reason_words *words = &not_understood;
    for (const reason_words &reason : reasons)
        if (reason.error == error)
            words = &reason;
    char item[message_size / 4], name[message_size / 4], operation[message_size / 4],
        value[message_size / 4];
    quote(item, text.item, quote_form::piece);
    quote(name, text.name, quote_form::piece);
    quote(operation, text.operation, quote_form::piece);
    quote(value, text.value, quote_form::piece);
    const char *shown[part_count] = {};
    shown[no_part] = "";
    shown[item_part] = item;
    shown[name_part] = name;
    shown[operation_part] = operation;
    shown[value_part] = value;
    shown[kind_name_part] = text.kind != nullptr ? text.kind->name : name;
    shown[key_range_part] = key_range(text.name);
    shown[action_part] = text.action == BOARD_RULE_RESULT ? "result" : "error";
    // The words are the table's own, and each "%s" has its part.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    out.say(words->format, shown[words->parts[0]], shown[words->parts[1]], shown[words->parts[2]]);
#pragma GCC diagnostic pop
}
