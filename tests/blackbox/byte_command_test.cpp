// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "board_run.h"

using namespace board_test;

namespace {

struct byte_case : named_case {
    std::vector<std::string> args;
    // The data word expected in the request, which is also the byte the board must hold
    // afterwards: 0 to 255, with the number already cut to its low eight bits.
    uint32_t data;
};

// The values follow strtoul32 and then keep the low byte: 300 is 0x12C, so 0x2C or 44 remains, and
// -257 wraps to 0xFFFFFEFF, which leaves 255. Past 32 bits the reading saturates at 0xFFFFFFFF
// whatever the sign, so 4294967296 gives 255 and not 0.
const byte_case byte_cases[] = {
    {"no_argument", {}, 0},
    {"two_arguments", {"5", "6"}, 0},
    {"decimal", {"255"}, 255},
    {"high_bit", {"200"}, 200},
    {"wraps_at_256", {"256"}, 0},
    {"low_byte_of_300", {"300"}, 44},
    {"hex", {"0x1ff"}, 255},
    {"upper_hex", {"0XFF"}, 255},
    {"octal", {"0377"}, 255},
    {"octal_ten", {"010"}, 8},
    {"octal_stops_at_8", {"08"}, 0},
    {"octal_stops_at_9", {"09"}, 0},
    {"hex_prefix_alone", {"0x"}, 0},
    {"no_number", {"abc"}, 0},
    {"empty", {""}, 0},
    {"trailing_text", {"12abc"}, 12},
    {"leading_blanks", {" \t12"}, 12},
    {"plus", {"+12"}, 12},
    {"minus_one", {"-1"}, 255},
    {"minus_two", {"-2"}, 254},
    {"minus_255", {"-255"}, 1},
    {"minus_256", {"-256"}, 0},
    {"minus_257", {"-257"}, 255},
    {"minus_hex", {"-0x10"}, 0xF0},
    {"largest_32_bit", {"4294967295"}, 255},
    {"past_32_bits", {"4294967296"}, 255},
    {"past_32_bits_plus_one", {"4294967297"}, 255},
    {"negative_past_32_bits", {"-4294967296"}, 255},
    {"negative_largest", {"-4294967295"}, 1},
    {"hex_past_32_bits", {"0x100000001"}, 255},
    {"far_beyond", {"123456789012345678901234567890"}, 255},
};

class byte_command : public board, public ::testing::WithParamInterface<byte_case> {};

// The board keeps the whole byte, from 0 to 255.
TEST_P(byte_command, sends_the_low_byte_and_prints_nothing) {
    const byte_case &c = GetParam();
    const process_result result = run("byte-command", c.args);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    const auto sent = requests();
    expect_one_channel(sockets(), sent);
    // Stops the case here unless there is exactly one request, since sent[0] is read next.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].number, 0x89F9u);
    // The record's first four bytes are COMMAND_SET_BYTE and the headers 1, 1 and 0; the data word
    // follows in little-endian order, so 200 ends the record as c8000000.
    EXPECT_EQ(sent[0].in, "08010100" + hex_le32(c.data));
    // The newlines on both sides make the whole line match, so an expected 25 cannot pass on 255.
    EXPECT_THAT(state_text(),
                ::testing::HasSubstr("\nlast_command_byte=" + std::to_string(c.data) + "\n"));
}

INSTANTIATE_TEST_SUITE_P(arguments, byte_command, ::testing::ValuesIn(byte_cases), case_name);

using byte_command_failure = board;

TEST_F(byte_command_failure, is_reported_and_still_succeeds) {
    // The refusal names code 8, the one this tool sends.
    const process_result result = run("byte-command", {"7"}, {"--refuse", "command:8=EPERM"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, reports(1, EPERM));
    EXPECT_EQ(result.exit_code, 0);
}

} // namespace
