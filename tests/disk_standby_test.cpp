// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "board_run.h"

using namespace board_test;

namespace {

// The request as hex text: four zero bytes, then the operation and its value, each as 32 bits with
// the low byte first, so a value of 5 ends the record with 05000000. In the tests below operation
// 1 sets the minutes, 2 asks for the disks and 3 for the state.
std::string standby_record(uint32_t op, uint32_t value) {
    return zeros(4) + hex_le32(op) + hex_le32(value);
}

// The tool names itself by the path it was started with, so the expected text is built from that
// path.
std::string usage() {
    return "Usage: " + tool_path("disk-standby") +
           " [minutes]\n    5 minutes min, 30 minutes max\n";
}

struct report_case : named_case {
    uint32_t mask;
    uint32_t state;
    std::string out;
};

// Bit 0 of the mask names hd0 and bit 1 hd1; the low two bits of the state choose its word. The
// numbers themselves are printed whole, in hex of at least two digits: mask 0x105 has bit 0 set
// and gives "[105] hd0", and state 6 has 2 in its low bits and gives "[06] STANDBY".
const report_case report_cases[] = {
    {"both_disks_active", 3, 1, "[03] hd0 hd1\n[01] ACTIVE\n"},
    {"hd0_standby", 1, 2, "[01] hd0\n[02] STANDBY\n"},
    {"hd1_only", 2, 0, "[02] hd1\n[00] UNKNOWN\n"},
    {"no_disks", 0, 0, "[00]\n[00] UNKNOWN\n"},
    {"unnamed_bits_shown_in_hex", 0x105, 6, "[105] hd0\n[06] STANDBY\n"},
    {"state_three_has_no_name", 0, 3, "[00]\n[03] INVALID\n"},
    {"widest_values", 0xFFFFFFFF, 0xFFFFFFFE, "[ffffffff] hd0 hd1\n[fffffffe] STANDBY\n"},
};

class standby_report : public board, public ::testing::WithParamInterface<report_case> {};

TEST_P(standby_report, prints_mask_and_state) {
    const report_case &c = GetParam();
    const process_result result = run("disk-standby", {},
                                      {"--set", "disk_mask=" + std::to_string(c.mask), "--set",
                                       "standby_state=" + std::to_string(c.state)});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    const auto sent = requests();
    // Stops the test here on a wrong count, since the lines below index both requests. Their order
    // matters too: the disks are asked for before the state.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].in, standby_record(2, 0));
    // The state request carries the mask that the first reply left in the record.
    EXPECT_EQ(sent[1].in, standby_record(3, c.mask));
}

INSTANTIATE_TEST_SUITE_P(masks_and_states, standby_report, ::testing::ValuesIn(report_cases),
                         case_name);

struct set_case : named_case {
    std::vector<std::string> args;
    int minutes; // 0: rejected with the usage message
};

// Reading stops at the first character that is not a digit, so "12abc" gives 12, while "0x10"
// gives 0 and falls below the minimum. A text that starts with a blank or a sign is refused even
// when its number is in range. The last text is 2^64 + 5, which a reader wrapping at 64 bits would
// take for 5.
const set_case set_cases[] = {
    {"lowest", {"5"}, 5},
    {"highest", {"30"}, 30},
    {"leading_zeros", {"007"}, 7},
    {"trailing_text", {"12abc"}, 12},
    {"fraction", {"5.9"}, 5},
    {"second_argument_ignored", {"10", "20"}, 10},
    {"below", {"4"}, 0},
    {"above", {"31"}, 0},
    {"zero", {"0"}, 0},
    {"hex_reads_as_zero", {"0x10"}, 0},
    {"empty", {""}, 0},
    {"leading_blank", {" 10"}, 0},
    {"plus_sign", {"+10"}, 0},
    {"minus_sign", {"-10"}, 0},
    {"letters", {"ten"}, 0},
    {"past_int32", {"2147483648"}, 0},
    // 2^32 + 5 and 2^32 + 30: a 64-bit reader wrapping to 32 bits would accept them.
    {"wraps_to_five", {"4294967301"}, 0},
    {"wraps_to_thirty", {"4294967326"}, 0},
    {"far_beyond", {"18446744073709551621"}, 0},
};

class standby_set : public board, public ::testing::WithParamInterface<set_case> {};

TEST_P(standby_set, sets_or_rejects) {
    const set_case &c = GetParam();
    const process_result result = run("disk-standby", c.args);
    // The channel is opened before the argument is looked at, in both outcomes.
    expect_one_channel(sockets(), requests());
    if (c.minutes == 0) {
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, usage());
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(requests().empty()) << "a usage error reaches no driver";
        return;
    }
    EXPECT_EQ(result.out, "OK (" + std::to_string(c.minutes) + " minutes)\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].in, standby_record(1, static_cast<uint32_t>(c.minutes)));
    // The line break is part of the search, so that 3 minutes could not pass for 30.
    EXPECT_NE(state_text().find("standby_timeout=" + std::to_string(c.minutes) + "\n"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(arguments, standby_set, ::testing::ValuesIn(set_cases), case_name);

using standby = board;

// The driver's answer is set to 15 for a request of 10, so the output tells whether the tool
// prints the record after the call or its own argument.
TEST_F(standby, prints_the_minutes_the_driver_wrote_back) {
    const process_result result =
        run("disk-standby", {"10"}, {"--reply", "standby:1=" + standby_record(1, 15)});
    EXPECT_EQ(result.out, "OK (15 minutes)\n");
}

// Here the tool is started without even its own name in the argument list. It must report as it
// does when no minutes are given, with the same two requests.
TEST_F(standby, empty_argument_list_takes_the_report_mode) {
    if (!tools().emulator.empty())
        GTEST_SKIP() << "the emulator cannot start a program without arguments";
    const process_result result = run(tools().exec_empty_argv, {tool_path("disk-standby")},
                                      {"--set", "disk_mask=1", "--set", "standby_state=2"});
    EXPECT_EQ(result.out, "[01] hd0\n[02] STANDBY\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(requests().size(), 2u);
}

// "standby=EIO" refuses each standby request, "standby:3=EIO" operation 3 alone. A refused request
// leaves the record as the tool filled it, and the tool prints from it all the same: a mask of 3
// is then read as state 3, INVALID, and a refused setting still prints the 10 minutes asked for.
const refusal_case standby_refusals[] = {
    {{"report_both_refused"}, "disk-standby", {}, "standby=EIO", "[00]\n[00] UNKNOWN\n", 2, 2},
    // The record still holds the mask when the state request fails.
    {{"report_state_refused"},
     "disk-standby",
     {},
     "standby:3=EIO",
     "[03] hd0 hd1\n[03] INVALID\n",
     1,
     2},
    {{"report_disks_refused"}, "disk-standby", {}, "standby:2=EIO", "[00]\n[01] ACTIVE\n", 1, 2},
    {{"set_refused"}, "disk-standby", {"10"}, "standby=EIO", "OK (10 minutes)\n", 1, 1},
};

INSTANTIATE_TEST_SUITE_P(standby, refusal, ::testing::ValuesIn(standby_refusals), case_name);

} // namespace
