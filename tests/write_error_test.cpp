// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Results that cannot be written are a failure, told on standard error.
#include "board_run.h"

using namespace board_test;

namespace {

struct write_case : named_case {
    std::string tool;
    std::vector<std::string> args;
    std::vector<std::string> sim_options;
    int exit_code_when_written;
};

const write_case write_cases[] = {
    {{"standby_report"}, "disk-standby", {}, {}, 0},
    {{"standby_set"}, "disk-standby", {"10"}, {}, 0},
    {{"speed_read"}, "speed-control", {"v"}, {}, 0},
    {{"speed_set"}, "speed-control", {"s", "2000"}, {}, 0},
    {{"speed_help"}, "speed-control", {"h"}, {}, 0},
    {{"clock"}, "clock-read", {}, {}, 0},
    {{"temperature"}, "temperature-read", {}, {}, 0},
    {{"stop"}, "stop-request", {}, {"--stop", "return"}, 1},
};

class write_error : public board, public ::testing::WithParamInterface<write_case> {};

TEST_P(write_error, to_a_full_disk_fails_with_one_line) {
    const write_case &c = GetParam();
    const process_result result = run(c.tool, c.args, c.sim_options, output::dev_full);
    EXPECT_EQ(result.err, tool_path(c.tool) + ": write error: No space left on device\n");
    EXPECT_EQ(result.exit_code, 1);
}

TEST_P(write_error, to_a_closed_output_fails_with_one_line) {
    const write_case &c = GetParam();
    const process_result result = run(c.tool, c.args, c.sim_options, output::closed);
    // With standard output closed the socket may take its descriptor, so the
    // reason depends on where the write went; the report and status do not.
    const std::string prefix = tool_path(c.tool) + ": write error: ";
    EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.exit_code, 1);
}

TEST_P(write_error, changes_nothing_when_the_output_is_written) {
    const write_case &c = GetParam();
    const process_result result = run(c.tool, c.args, c.sim_options);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, c.exit_code_when_written);
}

INSTANTIATE_TEST_SUITE_P(tools, write_error, ::testing::ValuesIn(write_cases), case_name);

using write_error_name = board;

TEST_F(write_error_name, byte_command_writes_nothing_and_is_unaffected) {
    const process_result result = run("byte-command", {"5"}, {}, output::dev_full);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
}

// A tool started with no argument list at all, which qemu-user cannot do:
// it runs as with no arguments, and names itself in a write error.
struct empty_argv_case : named_case {
    std::string tool;
    std::vector<std::string> sim_options;
    output standard_output;
    std::string out;
    bool write_error;
    size_t requests;
};

// clang-format off
const empty_argv_case empty_argv_cases[] = {
    {{"disk_standby_reports", without_qemu_user}, "disk-standby", {"--set", "disk_mask=1", "--set", "standby_state=2"}, output::captured, "[01] hd0\n[02] STANDBY\n", false, 2},
    {{"write_error_names_the_tool", without_qemu_user}, "clock-read", {},                                   output::dev_full, "",                           true,  1},
};
// clang-format on

class empty_argument_list : public board, public ::testing::WithParamInterface<empty_argv_case> {};

TEST_P(empty_argument_list, runs_as_without_arguments) {
    const empty_argv_case &c = GetParam();
    const process_result result =
        run(tools().exec_empty_argv, {tool_path(c.tool)}, c.sim_options, c.standard_output);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err,
              c.write_error ? c.tool + ": write error: " + libc_error_text(ENOSPC) + "\n" : "");
    EXPECT_EQ(result.exit_code, c.write_error ? 1 : 0);
    EXPECT_EQ(requests().size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(tools, empty_argument_list,
                         ::testing::ValuesIn(cases_here(empty_argv_cases)), case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(empty_argument_list);

} // namespace
