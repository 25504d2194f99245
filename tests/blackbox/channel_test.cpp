// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// What every tool puts on the wire: the socket, the ifreq and the record bytes
// of each request, checked as the driver received them.
#include "board_run.h"

using namespace board_test;

namespace {

struct expected_request {
    unsigned long number;
    std::string in;
    std::string out; // the reply, as the caller received it
};

struct channel_case : named_case {
    std::vector<std::string> sim_options;
    std::string tool;
    std::vector<std::string> args;
    std::vector<expected_request> requests;
};

// The clock pinned, so that its reply is known.
const std::vector<std::string> pinned_clock = {
    "--set", "clock_seconds=18", "--set", "clock_minutes=33", "--set", "clock_hours=2",
    "--set", "clock_weekday=2",  "--set", "clock_day=22",     "--set", "clock_month=12",
    "--set", "clock_year=26"};
const std::string speed_reply = "02000000" + hex_le32(3000) + hex_le32(2950) + zeros(4);

// clang-format off
const channel_case channel_cases[] = {
    {"standby_report",       {"--set", "disk_mask=3"}, "disk-standby",     {},            {{0x89F0, standby_record(2, 0), standby_record(2, 3)}, {0x89F0, standby_record(3, 3), standby_record(3, 1)}}},
    {"standby_set",          {},                       "disk-standby",     {"10"},        {{0x89F0, standby_record(1, 10), standby_record(1, 10)}}},
    {"speed_read",           {},                       "speed-control",    {},            {{0x89FB, get_speed, speed_reply}}},
    {"speed_set",            {},                       "speed-control",    {"s", "2000"}, {{0x89FB, "01000000" "d0070000" + zeros(8), "01000000" "d0070000" + zeros(8)}, {0x89FB, get_speed, "02000000" + hex_le32(2000) + hex_le32(2950) + zeros(4)}}},
    {"clock",                pinned_clock,             "clock-read",       {},            {{0x89F3, zeros(8), "1221020216" "0c001a"}}},
    {"temperature",          {},                       "temperature-read", {},            {{0x89F5, zeros(4), "00290000"}}},
    {"byte_command_default", {},                       "byte-command",     {},            {{0x89F9, "0801010000000000", "0801010000000000"}}},
    {"byte_command_value",   {},                       "byte-command",     {"300"},       {{0x89F9, "080101002c000000", "080101002c000000"}}},
    {"stop",                 {"--stop", "return"},     "stop-request",     {},            {{0x89F9, "0001010006010000", "0001010006010000"}}},
};
// clang-format on

class channel : public board, public ::testing::WithParamInterface<channel_case> {};

// What the driver received and what it replied, byte by byte.
TEST_P(channel, sends_exactly_these_requests) {
    const channel_case &c = GetParam();
    run(c.tool, c.args, c.sim_options);
    const auto sent = requests();
    expect_one_channel(sockets(), sent);
    ASSERT_EQ(sent.size(), c.requests.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].number, c.requests[i].number) << "request " << i;
        EXPECT_EQ(sent[i].in, c.requests[i].in) << "request " << i;
        EXPECT_EQ(sent[i].out, c.requests[i].out) << "request " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(tools, channel, ::testing::ValuesIn(channel_cases), case_name);

// Only exactly -1 is a failure; the report is perror's single line.
struct result_case : named_case {
    std::vector<std::string> sim_options;
    int reported_errno; // 0: nothing reported
};

// clang-format off
const result_case result_cases[] = {
    {"zero",                {},                          0},
    {"positive",            {"--result", "clock=1"},     0},
    // Below the errnos a kernel returns a driver's result as it is.
    {"below_the_errnos",    {"--result", "clock=-5000"}, 0},
    {"minus_one",           {"--refuse", "clock=EBUSY"}, EBUSY},
    {"refused_other_errno", {"--refuse", "clock=EPERM"}, EPERM},
};
// clang-format on

class request_result : public board, public ::testing::WithParamInterface<result_case> {};

TEST_P(request_result, is_reported_only_when_minus_one) {
    const result_case &c = GetParam();
    const process_result result = run("clock-read", {}, c.sim_options);
    EXPECT_EQ(result.err, c.reported_errno != 0 ? reports(1, c.reported_errno) : "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(results, request_result, ::testing::ValuesIn(cases_here(result_cases)),
                         case_name);

} // namespace
