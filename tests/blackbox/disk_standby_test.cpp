// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "refusal.h"

using namespace board_test;

namespace {

// Checks disk-standby from its arguments to the request bytes, the printed text, the exit status
// and the state the board keeps. Without arguments the tool sends two requests, the second built
// on the reply to the first; with minutes it sends one, or none when they are refused. The tables
// hold one kind of outcome each, and the last one feeds the shared refusal test declared in
// refusal.h. The usage text is built at run time because it holds the path the tool was started
// by.
std::string usage() {
    return "Usage: " + tool_path("disk-standby") +
           " [minutes]\n    5 minutes min, 30 minutes max\n";
}

struct report_case : named_case {
    // Bit 0 stands for hd0 and bit 1 for hd1. Other bits show only in the hex number: 0x105 prints
    // [105] and names hd0 alone.
    uint32_t mask;
    // The rows name the state by its low two bits while printing it whole in hex: 6 & 3 = 2 gives
    // [06] STANDBY, and 0xFFFFFFFE also ends in 2.
    uint32_t state;
    std::string out;
};

// Both numbers are padded to two hex digits but never cut, so the rows run from [00] to eight
// digits.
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

// The order of the two requests matters here: the mask is asked for first, and its reply must turn
// up in the second request.
TEST_P(standby_report, prints_mask_and_state) {
    const report_case &c = GetParam();
    // The board's options take the numbers in decimal, so mask 0x105 is passed as 261 and comes
    // back in the output as hex.
    const process_result result = run("disk-standby", {},
                                      {"--set", "disk_mask=" + std::to_string(c.mask), "--set",
                                       "standby_state=" + std::to_string(c.state)});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    // Command 2 asks for the disks and goes out with a zero value, so nothing stale is sent.
    EXPECT_EQ(sent[0].in, standby_record(2, 0));
    // The state request carries the mask that the first reply left in the record.
    EXPECT_EQ(sent[1].in, standby_record(3, c.mask));
}

INSTANTIATE_TEST_SUITE_P(masks_and_states, standby_report, ::testing::ValuesIn(report_cases),
                         case_name);

// Minutes that are set: the one request, the line printed, the state kept.
struct set_case : named_case {
    // Reading stops at the first character that is no digit, and leading zeros do not mean octal:
    // "12abc" gives 12, "5.9" gives 5 and "007" gives 7.
    std::vector<std::string> args;
    // The request as hex text: command 1 followed by the minutes that were read from the argument.
    std::string record;
    std::string out;
    // The newline at the end matters, since this is searched for as a substring: without it
    // "standby_timeout=5" would also match a kept value of 50.
    std::string kept;
};

// clang-format off
const set_case set_cases[] = {
    {"lowest",                  {"5"},        standby_record(1, 5),  "OK (5 minutes)\n",  "standby_timeout=5\n"},
    {"highest",                 {"30"},       standby_record(1, 30), "OK (30 minutes)\n", "standby_timeout=30\n"},
    {"leading_zeros",           {"007"},      standby_record(1, 7),  "OK (7 minutes)\n",  "standby_timeout=7\n"},
    {"trailing_text",           {"12abc"},    standby_record(1, 12), "OK (12 minutes)\n", "standby_timeout=12\n"},
    {"fraction",                {"5.9"},      standby_record(1, 5),  "OK (5 minutes)\n",  "standby_timeout=5\n"},
    {"second_argument_ignored", {"10", "20"}, standby_record(1, 10), "OK (10 minutes)\n", "standby_timeout=10\n"},
};
// clang-format on

class standby_set : public board, public ::testing::WithParamInterface<set_case> {};

TEST_P(standby_set, sets_the_timeout) {
    const set_case &c = GetParam();
    const process_result result = run("disk-standby", c.args);
    const auto sent = requests();
    // Checked before the size assertion below, which would end the test early and hide a channel
    // fault.
    expect_one_channel(sockets(), sent);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].in, c.record);
    // Shows that the request took effect on the board, not just that the tool printed OK.
    EXPECT_THAT(state_text(), ::testing::HasSubstr(c.kept));
}

INSTANTIATE_TEST_SUITE_P(arguments, standby_set, ::testing::ValuesIn(set_cases), case_name);

// Minutes refused with the usage message: status 1 and no request, although
// the channel is opened before the argument is looked at.
struct rejected_minutes_case : named_case {
    // Passing the range alone is not enough: " 10" and "+10" read as 10 but are refused because
    // the first character is no digit.
    std::vector<std::string> args;
};

// clang-format off
const rejected_minutes_case rejected_minutes_cases[] = {
    {"below",             {"4"}},
    {"above",             {"31"}},
    {"zero",              {"0"}},
    {"hex_reads_as_zero", {"0x10"}},
    {"empty",             {""}},
    {"leading_blank",     {" 10"}},
    {"plus_sign",         {"+10"}},
    {"minus_sign",        {"-10"}},
    {"letters",           {"ten"}},
    {"past_int32",        {"2147483648"}},
    // 2^32 + 5 and 2^32 + 30: a 64-bit reader wrapping to 32 bits would accept them.
    {"wraps_to_five",     {"4294967301"}},
    {"wraps_to_thirty",   {"4294967326"}},
    {"far_beyond",        {"18446744073709551621"}},
};
// clang-format on

class standby_rejected : public board,
                         public ::testing::WithParamInterface<rejected_minutes_case> {};

TEST_P(standby_rejected, with_the_usage_message) {
    const process_result result = run("disk-standby", GetParam().args);
    // The channel is checked even with an empty request list, because here the tool has already
    // opened it.
    expect_one_channel(sockets(), requests());
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, usage());
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(requests().empty()) << "a usage error reaches no driver";
}

INSTANTIATE_TEST_SUITE_P(arguments, standby_rejected, ::testing::ValuesIn(rejected_minutes_cases),
                         case_name);

using standby = board;

// The number after the colon in a rule selects the command in the record, not the position in the
// run: the refusal rows use standby:3 in a run of two requests.
TEST_F(standby, prints_the_minutes_the_driver_wrote_back) {
    const process_result result =
        run("disk-standby", {"10"}, {"--reply", "standby:1=" + standby_record(1, 15)});
    // The reply carries 15 while the argument was 10, so only a tool that prints from the record
    // after the call passes.
    EXPECT_EQ(result.out, "OK (15 minutes)\n");
}

// The record still holds the mask when the state request fails.
// clang-format off
const refusal_case standby_refusals[] = {
    {{"report_both_refused"},  "standby=EIO",   "disk-standby", {},     "[00]\n[00] UNKNOWN\n",         2, 2, {"served_requests=0"}, {}},
    {{"report_state_refused"}, "standby:3=EIO", "disk-standby", {},     "[03] hd0 hd1\n[03] INVALID\n", 1, 2, {"served_requests=1"}, {}},
    {{"report_disks_refused"}, "standby:2=EIO", "disk-standby", {},     "[00]\n[01] ACTIVE\n",          1, 2, {"served_requests=1"}, {}},
    {{"set_refused"},          "standby=EIO",   "disk-standby", {"12"}, "OK (12 minutes)\n",            1, 1, {"served_requests=0"}, {}},
    // A driver may write into the record before it refuses.
    {{"set_refused_with_a_reply"}, "standby=EIO", "disk-standby", {"12"}, "OK (25 minutes)\n",       1, 1, {"served_requests=0"}, {"--reply", "standby=" + standby_record(1, 25)}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(standby, refusal, ::testing::ValuesIn(standby_refusals), case_name);

} // namespace
