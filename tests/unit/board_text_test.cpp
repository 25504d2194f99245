// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The model's parsers of the boards' text controls, which board-sim and the
// emulated board's kernel driver both call: what they take and what they refuse.
#include "board_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Wide enough for both ends of what the parser takes: -4294967295 and 4294967295 are both
// accepted, and no 32-bit type holds the two. The limit is on the magnitude, with the sign apart
// from it, and not on the length of the text: eighteen hex digits that come to 1 still pass.
struct number_case {
    const char *text;
    long long value;
};

// clang-format off
const number_case accepted_numbers[] = {
    {"0", 0},
    {"-0", 0},
    {"007", 7},
    {"4294967295", 4294967295},
    {"-4294967295", -4294967295},
    {"0x1f", 31},
    {"0XfF", 255},
    {"-0x80000000", -2147483648},
    {"0x000000000000000001", 1},
};

// The grammar is strict: no plus, no blanks, one minus at most and that before the prefix, and at
// least one digit after "0x". 4294967296 is one past the largest magnitude and is refused under
// either sign. The twenty nines overflow 64 bits as well, so a parser that checks the range after
// adding up the digits would have wrapped by then.
const char *const rejected_numbers[] = {
    "", "-", "--5", "+5", " 5", "5 ", "0x", "-0x", "0x0x5", "0x+5", "0x-5", "1e3", "12a",
    "0xg", "4294967296", "0x100000000", "-4294967296", "99999999999999999999",
};
// clang-format on

TEST(board_model_number, accepts_decimal_and_hex_of_32_bits) {
    for (const number_case &c : accepted_numbers) {
        // No row expects 12345, so a parser that reports success without storing a value shows
        // here.
        s64 value = 12345;
        EXPECT_EQ(board_parse_number(c.text, &value), BOARD_PARSE_OK) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(board_model_number, refuses_anything_else) {
    for (const char *text : rejected_numbers) {
        // A refusal must leave the caller's variable as it was, so the starting value has to
        // survive the call.
        s64 value = 12345;
        EXPECT_EQ(board_parse_number(text, &value), BOARD_PARSE_NOT_A_NUMBER) << text;
        EXPECT_EQ(value, 12345) << text;
    }
}

// What one item must parse to under its action. A row fills in what its rule uses, and the rest
// are placeholders: op means nothing when any_op is true, value nothing for a reply rule, and
// reply nothing for the other two.
struct accepted_rule {
    board_rule_action action;
    const char *item;
    u32 kind;
    bool any_op;
    u32 op;
    // For a refusal the errno as a positive number, so "EIO" is 5; for a result rule the signed
    // result itself, so "speed:2=-2" keeps its -2.
    s32 value;
    const char *reply; // hex, for reply rules
};

// clang-format off
const accepted_rule accepted_rules[] = {
    {BOARD_RULE_REFUSE, "standby:3=EIO",          0x89F0, false, 3, 5, ""},
    {BOARD_RULE_REFUSE, "clock=ENOSYS",           0x89F3, true, 0, 38, ""},
    {BOARD_RULE_REFUSE, "speed:0x2=ETIMEDOUT",    0x89FB, false, 2, 110, ""},
    {BOARD_RULE_REFUSE, "temperature=1",          0x89F5, true, 0, 1, ""},
    {BOARD_RULE_REFUSE, "command=4095",           0x89F9, true, 0, 4095, ""},
    {BOARD_RULE_REFUSE, "0x89F1:7=0x16",          0x89F1, false, 7, 22, ""},
    {BOARD_RULE_REFUSE, "0=EPERM",                0, true, 0, 1, ""},
    {BOARD_RULE_RESULT, "speed:2=-2",             0x89FB, false, 2, -2, ""},
    {BOARD_RULE_RESULT, "clock=0",                0x89F3, true, 0, 0, ""},
    {BOARD_RULE_RESULT, "clock=2147483647",       0x89F3, true, 0, 2147483647, ""},
    {BOARD_RULE_RESULT, "clock=-2147483648",      0x89F3, true, 0, -2147483648, ""},
    {BOARD_RULE_REPLY,  "clock=00",               0x89F3, true, 0, 0, "00"},
    {BOARD_RULE_REPLY,  "speed:1=aAbBcCdDeEfF0123456789abcdef01", 0x89FB, false, 1, 0,
                                                  "aabbccddeeff0123456789abcdef01"},
    {BOARD_RULE_REPLY,  "temperature=00112233445566778899aabbccddeeff", 0x89F5, true, 0, 0,
                                                  "00112233445566778899aabbccddeeff"},
};
// clang-format on

std::string hex(const u8 *bytes, u32 size) {
    std::string text;
    // Two digits and the terminating null. The digits come out in lower case, so an item written
    // "aAbB" compares equal to "aabb" in the table.
    char pair[3];
    for (u32 i = 0; i < size; ++i) {
        snprintf(pair, sizeof pair, "%02x", bytes[i]);
        text += pair;
    }
    return text;
}

TEST(board_model_rule, takes_every_accepted_item_apart) {
    for (const accepted_rule &c : accepted_rules) {
        board_rule rule;
        // A field that the parser forgets to set then holds 0xA5 bytes instead of a zero that
        // could pass for the expected value.
        memset(&rule, 0xA5, sizeof rule);
        // Stops the test on failure, because the checks below would otherwise read the fill, and
        // hex would take its byte count from it.
        ASSERT_EQ(board_rule_parse(&rule, c.action, c.item), BOARD_PARSE_OK) << c.item;
        EXPECT_EQ(rule.action, c.action) << c.item;
        EXPECT_EQ(rule.kind, c.kind) << c.item;
        EXPECT_EQ(rule.any_op, c.any_op) << c.item;
        // An item without ":op", such as "clock=ENOSYS", applies to any operation, and what op
        // then holds is left open.
        if (!c.any_op) {
            EXPECT_EQ(rule.op, c.op) << c.item;
        }
        // A reply is compared as bytes with its size, so a wrong reply_size shows too. The longest
        // row has 32 digits, which make 16 bytes; 34 digits are refused in the table below.
        if (c.action == BOARD_RULE_REPLY)
            EXPECT_EQ(hex(rule.reply, rule.reply_size), c.reply) << c.item;
        else
            EXPECT_EQ(rule.value, c.value) << c.item;
    }
}

// The action is part of the case because it decides how the text after '=' is read: "clock=" is an
// unknown errno for a refusal but a wrong size for a reply.
struct rejected_rule {
    board_rule_action action;
    const char *item;
    // The exact reason pins how an item is taken apart. "standby:1=a=b" is a bad result and not a
    // bad operation, so the split is at the first '='. "clock=abc" fails on its odd length, while
    // "clock=0x" has an even length and fails on the 'x'.
    board_parse_error error;
};

// clang-format off
const rejected_rule rejected_rules[] = {
    {BOARD_RULE_REFUSE, "clock",                 BOARD_PARSE_NOT_A_RULE},
    {BOARD_RULE_REFUSE, "",                      BOARD_PARSE_NOT_A_RULE},
    {BOARD_RULE_REFUSE, "fan=EIO",               BOARD_PARSE_UNKNOWN_KIND},
    {BOARD_RULE_REFUSE, "=EIO",                  BOARD_PARSE_UNKNOWN_KIND},
    {BOARD_RULE_REFUSE, "-1=EIO",                BOARD_PARSE_UNKNOWN_KIND},
    {BOARD_RULE_REFUSE, "Clock=EIO",             BOARD_PARSE_UNKNOWN_KIND},
    {BOARD_RULE_REFUSE, "clocks=EIO",            BOARD_PARSE_UNKNOWN_KIND},
    {BOARD_RULE_REFUSE, "standby:x=EIO",         BOARD_PARSE_BAD_OPERATION},
    {BOARD_RULE_REFUSE, "standby:=EIO",          BOARD_PARSE_BAD_OPERATION},
    {BOARD_RULE_REFUSE, "standby:-1=EIO",        BOARD_PARSE_BAD_OPERATION},
    {BOARD_RULE_REFUSE, "standby:1:2=EIO",       BOARD_PARSE_BAD_OPERATION},
    {BOARD_RULE_REFUSE, "0x89F3:1=EIO",          BOARD_PARSE_NO_OPERATION},
    {BOARD_RULE_REFUSE, "clock:0=EIO",           BOARD_PARSE_NO_OPERATION},
    {BOARD_RULE_RESULT, "temperature:1=5",       BOARD_PARSE_NO_OPERATION},
    {BOARD_RULE_REFUSE, "clock=EWHATEVER",       BOARD_PARSE_UNKNOWN_ERRNO},
    {BOARD_RULE_REFUSE, "clock=eio",             BOARD_PARSE_UNKNOWN_ERRNO},
    {BOARD_RULE_REFUSE, "clock=",                BOARD_PARSE_UNKNOWN_ERRNO},
    {BOARD_RULE_REFUSE, "clock=0x0x5",           BOARD_PARSE_UNKNOWN_ERRNO},
    {BOARD_RULE_REFUSE, "clock=0",               BOARD_PARSE_ERRNO_RANGE},
    {BOARD_RULE_REFUSE, "clock=-5",              BOARD_PARSE_ERRNO_RANGE},
    {BOARD_RULE_REFUSE, "clock=4096",            BOARD_PARSE_ERRNO_RANGE},
    {BOARD_RULE_RESULT, "clock=-1",              BOARD_PARSE_RESULT_REFUSAL},
    {BOARD_RULE_RESULT, "clock=-0x1",            BOARD_PARSE_RESULT_REFUSAL},
    {BOARD_RULE_RESULT, "clock=2147483648",      BOARD_PARSE_RESULT_RANGE},
    {BOARD_RULE_RESULT, "clock=-2147483649",     BOARD_PARSE_RESULT_RANGE},
    {BOARD_RULE_RESULT, "clock=EIO",             BOARD_PARSE_RESULT_RANGE},
    {BOARD_RULE_RESULT, "standby:1=a=b",         BOARD_PARSE_RESULT_RANGE},
    {BOARD_RULE_REPLY,  "clock=",                BOARD_PARSE_REPLY_SIZE},
    {BOARD_RULE_REPLY,  "clock=abc",             BOARD_PARSE_REPLY_SIZE},
    {BOARD_RULE_REPLY,  "clock=00112233445566778899aabbccddeeff00", BOARD_PARSE_REPLY_SIZE},
    {BOARD_RULE_REPLY,  "clock=xyz0",            BOARD_PARSE_REPLY_HEX},
    {BOARD_RULE_REPLY,  "clock=0x",              BOARD_PARSE_REPLY_HEX},
};
// clang-format on

TEST(board_model_rule, refuses_every_bad_item_with_its_reason) {
    for (const rejected_rule &c : rejected_rules) {
        board_rule rule{};
        EXPECT_EQ(board_rule_parse(&rule, c.action, c.item), c.error) << c.item;
    }
}

// One key and value given to the default state. Accepted rows are also replayed in order by
// text_reads_back_as_the_same_state, which counts the clock fields they pin, so an accepted row
// for a further clock field changes the count expected there.
struct assignment_case {
    const char *key;
    const char *value;
    // A value that is no number, such as "lots" or "", gets the same error as one outside the
    // key's range.
    board_parse_error error;
    const char *line; // of the state's text afterwards, when accepted
};

// clang-format off
const assignment_case assignments[] = {
    {"celsius",         "255",         BOARD_PARSE_OK,               "celsius=255\n"},
    {"celsius",         "0x20",        BOARD_PARSE_OK,               "celsius=32\n"},
    {"status",          "-2147483648", BOARD_PARSE_OK,               "status=-2147483648\n"},
    {"disk_mask",       "4294967295",  BOARD_PARSE_OK,               "disk_mask=4294967295\n"},
    {"clock_day",       "9",           BOARD_PARSE_OK,               "clock_day=9\n"},
    {"clock_year",      "-0",          BOARD_PARSE_OK,               "clock_year=0\n"},
    {"celsius",         "256",         BOARD_PARSE_OUT_OF_RANGE,     nullptr},
    {"celsius",         "-1",          BOARD_PARSE_OUT_OF_RANGE,     nullptr},
    {"status",          "2147483648",  BOARD_PARSE_OUT_OF_RANGE,     nullptr},
    {"disk_mask",       "-1",          BOARD_PARSE_OUT_OF_RANGE,     nullptr},
    {"disk_mask",       "lots",        BOARD_PARSE_OUT_OF_RANGE,     nullptr},
    {"clock_day",       "256",         BOARD_PARSE_OUT_OF_RANGE,     nullptr},
    {"clock_day",       "",            BOARD_PARSE_OUT_OF_RANGE,     nullptr},
    {"clock",           "now",         BOARD_PARSE_CLOCK_NOT_SYSTEM, nullptr},
    {"clock",           "system ",     BOARD_PARSE_CLOCK_NOT_SYSTEM, nullptr},
    {"fan",             "1",           BOARD_PARSE_UNKNOWN_KEY,      nullptr},
    {"celsius ",        "1",           BOARD_PARSE_UNKNOWN_KEY,      nullptr},
    {"",                "1",           BOARD_PARSE_UNKNOWN_KEY,      nullptr},
};
// clang-format on

std::string format(const board_state &state) {
    char text[BOARD_STATE_TEXT_MAX];
    const size_t length = board_state_format(&state, text, sizeof text);
    // The length returned leaves out the terminating null, and the text holds no null before its
    // end.
    EXPECT_EQ(length, strlen(text));
    return text;
}

TEST(board_model_state, assigns_or_refuses_and_then_changes_nothing) {
    for (const assignment_case &c : assignments) {
        board_state state;
        board_state_defaults(&state);
        // Taken before the assignment, so that a refused one can be shown to have changed nothing
        // that the text reports.
        const std::string before = format(state);
        EXPECT_EQ(board_state_assign(&state, c.key, c.value), c.error) << c.key << "=" << c.value;
        // The newline that ends each expected line matters to the search: without it "clock_day=9"
        // would also be found in "clock_day=95".
        if (c.line == nullptr)
            EXPECT_EQ(format(state), before) << c.key << "=" << c.value;
        else
            EXPECT_NE(format(state).find(c.line), std::string::npos) << format(state);
    }
}

TEST(board_model_state, clock_system_unpins_every_field) {
    board_state state;
    board_state_defaults(&state);
    // Two fields are pinned first, so that an unpinning which clears just one of them is noticed.
    ASSERT_EQ(board_state_assign(&state, "clock_day", "9"), BOARD_PARSE_OK);
    ASSERT_EQ(board_state_assign(&state, "clock_year", "26"), BOARD_PARSE_OK);
    EXPECT_EQ(board_state_assign(&state, "clock", "system"), BOARD_PARSE_OK);
    EXPECT_EQ(state.clock_pins, 0u);
    // An unpinned clock field has no line in the text.
    EXPECT_EQ(format(state).find("clock_"), std::string::npos);
}

// The text reads back as the same state, as a state file must.
TEST(board_model_state, text_reads_back_as_the_same_state) {
    board_state state;
    board_state_defaults(&state);
    // Later rows overwrite earlier ones: celsius becomes 255 and then 32, and clock_day and
    // clock_year end up pinned.
    for (const assignment_case &c : assignments)
        if (c.error == BOARD_PARSE_OK) {
            ASSERT_EQ(board_state_assign(&state, c.key, c.value), BOARD_PARSE_OK);
        }
    const std::string text = format(state);
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the text begins with the header.
    ASSERT_EQ(text.rfind(BOARD_STATE_HEADER, 0), 0u) << text;
    board_state read;
    board_state_defaults(&read);
    size_t lines = 0;
    // Starts right after the header, which must include its own newline; otherwise the first line
    // would be empty and fail the search for '='.
    for (size_t start = strlen(BOARD_STATE_HEADER); start < text.size(); ++lines) {
        // The last line needs its newline as well, or the test stops here.
        const size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos) << text;
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        ASSERT_NE(equals, std::string::npos) << line;
        EXPECT_EQ(board_state_assign(&read, line.substr(0, equals).c_str(),
                                     line.substr(equals + 1).c_str()),
                  BOARD_PARSE_OK)
            << line;
        start = end + 1;
    }
    EXPECT_EQ(lines, BOARD_STATE_KEY_COUNT + 2u) << "every key and the two pinned clock fields";
    // Compares raw bytes, so it also reaches what the text leaves out. Both states must therefore
    // start from board_state_defaults.
    EXPECT_EQ(memcmp(&read, &state, sizeof state), 0) << text;
}

TEST(board_model_state, text_is_cut_to_its_room) {
    board_state state;
    board_state_defaults(&state);
    // Room for the header's 18 characters, 5 more of the first key and the terminating null.
    char text[24];
    // Without a terminating null from the formatter, the comparison below would run on into the
    // fill.
    memset(text, 'x', sizeof text);
    // A cut text returns what was written, here 23, and not the length the whole text would have
    // had, as snprintf does.
    EXPECT_EQ(board_state_format(&state, text, sizeof text), sizeof text - 1);
    EXPECT_STREQ(text, "# board-sim state\nstand");
}

// The numbers are written out instead of taken from this host's errno macros. 0 stands for an
// unknown name, and the match is on the whole name: a trailing blank or a mere prefix finds
// nothing.
TEST(board_model_errno, names_are_linux_numbers) {
    EXPECT_EQ(board_errno_by_name("EPERM"), 1);
    EXPECT_EQ(board_errno_by_name("EOPNOTSUPP"), 95);
    EXPECT_EQ(board_errno_by_name("EIO "), 0);
    EXPECT_EQ(board_errno_by_name("E"), 0);
    EXPECT_EQ(board_errno_by_name(""), 0);
}

} // namespace
