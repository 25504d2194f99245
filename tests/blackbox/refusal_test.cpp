// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// A request that the board refuses is reported, and the run goes on: the
// test of the refusal table, whose rows each tool's file lists.
#include "refusal.h"

using namespace board_test;

namespace {

TEST_P(refusal, is_reported_and_the_run_goes_on) {
    const refusal_case &c = GetParam();
    std::vector<std::string> options = {"--refuse", c.refuse};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const process_result result = run(c.tool, c.args, options);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, reports(c.refused, EIO));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(requests().size(), c.requests);
    EXPECT_EQ(sim({"--show"}).out, state_with(c.state));
}

} // namespace
