// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// stop-request on every board: a board that returns from the stop, and one
// that halts; the stop as only the emulated board's kernel carries it out is
// in emulated/kernel_stop_test.cpp.
#include "board_run.h"

#include <csignal>

using namespace board_test;

namespace {

const std::string stop_bytes = "0001010006010000";

struct stop_case : named_case {
    std::vector<std::string> sim_options;
    std::vector<std::string> args;
    int reported_errno; // 0: nothing reported
};

// clang-format off
const stop_case returning_cases[] = {
    {"accepted",                {"--stop", "return"},          {},            0},
    {"accepted_with_arguments", {"--stop", "return"},          {"now", "-f"}, 0},
    {"refused",                 {"--refuse", "command=EPERM"}, {},            EPERM},
};
// clang-format on

class stop_returns : public board, public ::testing::WithParamInterface<stop_case> {};

TEST_P(stop_returns, says_still_here_and_fails) {
    const stop_case &c = GetParam();
    const process_result result = run("stop-request", c.args, c.sim_options);
    EXPECT_EQ(result.out, "Still here?\n");
    EXPECT_EQ(result.err, c.reported_errno != 0 ? reports(1, c.reported_errno) : "");
    EXPECT_EQ(result.exit_code, 1);
    const auto sent = requests();
    expect_one_channel(sockets(), sent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].in, stop_bytes);
}

INSTANTIATE_TEST_SUITE_P(outcomes, stop_returns, ::testing::ValuesIn(returning_cases), case_name);

using stop_request = board;

TEST_F(stop_request, board_that_halts_leaves_no_output) {
    const process_result result = run("stop-request", {"x"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.signal, SIGKILL) << "the process ended by the halt, not by itself";
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].in, stop_bytes);
    EXPECT_EQ(sent[0].result, "halt");
}

} // namespace
