// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Results that cannot be written are a failure, told on standard error.
#include "board_run.h"

#include <sstream>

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

// The socket never takes the closed descriptor, so the output goes nowhere
// and the reason is that the descriptor is closed.
TEST_P(write_error, to_a_closed_output_fails_with_one_line) {
    const write_case &c = GetParam();
    const process_result result = run(c.tool, c.args, c.sim_options, output::closed);
    EXPECT_EQ(result.err, tool_path(c.tool) + ": write error: " + libc_error_text(EBADF) + "\n");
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

// A standard stream that is closed stays closed: the tool's socket never
// takes its descriptor, so nothing is written into the socket. Output that
// cannot be written is a write error; a report that cannot be written is
// lost, as the user asked.
struct closed_case : named_case {
    output streams;
    std::string tool;
    std::vector<std::string> sim_options;
    std::string out;
    std::string err; // "{EIO}" and "{write error}" stand for the libc's words
    int exit_code;
};

// clang-format off
const closed_case closed_cases[] = {
    {{"output"},             output::closed,       "clock-read",       {},                                "",                                "{write error}",       1},
    {{"output_and_a_report"}, output::closed,      "temperature-read", {"--refuse", "temperature=EIO"},   "",                                "{EIO}{write error}",  1},
    {{"error"},              output::error_closed, "clock-read",       {"--refuse", "clock=EIO"},         "Sun ??? 0 00:00:00 2000\n",       "",                    0},
    {{"error_two_reports"},  output::error_closed, "disk-standby",     {"--refuse", "standby=EIO"},       "[00]\n[00] UNKNOWN\n",            "",                    0},
    {{"input"},              output::input_closed, "temperature-read", {},                                "41 C  105 F\n",                   "",                    0},
};
// clang-format on

std::string with_texts(std::string text, const std::string &tool) {
    const std::pair<std::string, std::string> words[] = {
        {"{EIO}", reports(1, EIO)},
        {"{write error}", tool_path(tool) + ": write error: " + libc_error_text(EBADF) + "\n"}};
    for (const auto &[word, meant] : words)
        for (size_t at; (at = text.find(word)) != std::string::npos;)
            text.replace(at, word.size(), meant);
    return text;
}

// The closed stream's descriptor.
int descriptor(output streams) {
    return streams == output::input_closed ? 0 : streams == output::closed ? 1 : 2;
}

class closed_stream : public board, public ::testing::WithParamInterface<closed_case> {};

TEST_P(closed_stream, stays_closed) {
    const closed_case &c = GetParam();
    const process_result result = run(c.tool, {}, c.sim_options, c.streams);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, with_texts(c.err, c.tool));
    EXPECT_EQ(result.exit_code, c.exit_code);
    // board-sim's driver sees the descriptors (a kernel's names none): the
    // socket was made on the closed one, and moved before the first request.
    const auto made = sockets();
    const auto sent = requests();
    ASSERT_FALSE(sent.empty());
    if (sent[0].fd != -1) {
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].fd, descriptor(c.streams)) << "the lowest descriptor free";
        for (const logged_request &request : sent)
            EXPECT_GT(request.fd, 2) << "a request on a standard stream's descriptor";
    }
}

INSTANTIATE_TEST_SUITE_P(streams, closed_stream, ::testing::ValuesIn(closed_cases), case_name);

// Where the tool can be traced (not under qemu-user), every write and request
// it makes is seen with what its descriptor was: none into a socket, every
// request on one above the standard streams.
class traced_closed_stream : public board, public ::testing::WithParamInterface<closed_case> {};

TEST_P(traced_closed_stream, gets_nothing_written_into_the_socket) {
    const closed_case &c = GetParam();
    // Built with the sanitizers, the tool would end at once: LeakSanitizer
    // refuses to run under ptrace.
    const char *asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           ((asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0").c_str(), 1);
    const process_result result =
        run(tools().helper_dir + "/syscall-watch",
            {std::to_string(descriptor(c.streams)), tool_path(c.tool)}, c.sim_options);
    EXPECT_EQ(result.err, c.streams == output::error_closed ? "" : with_texts(c.err, c.tool));
    ASSERT_EQ(result.out.substr(0, c.out.size()), c.out);
    const std::string seen = result.out.substr(c.out.size());
    EXPECT_THAT(seen, ::testing::EndsWith("status=exit " + std::to_string(c.exit_code) + "\n"));
    std::istringstream lines(seen);
    size_t requests_seen = 0;
    for (std::string line; std::getline(lines, line);) {
        int fd = -1;
        if (line.rfind("write ", 0) == 0) {
            EXPECT_THAT(line, ::testing::Not(::testing::EndsWith(" to=socket"))) << seen;
        }
        if (sscanf(line.c_str(), "ioctl fd=%d ", &fd) == 1) {
            ++requests_seen;
            EXPECT_THAT(line, ::testing::EndsWith(" to=socket")) << seen;
            EXPECT_GT(fd, 2) << seen;
        }
    }
    // board-sim's driver serves the requests inside the tool; the emulated
    // board's are system calls, which the kernel's driver logs.
    EXPECT_EQ(requests_seen, this_target() == vm_target ? requests().size() : 0u) << seen;
}

INSTANTIATE_TEST_SUITE_P(streams, traced_closed_stream,
                         ::testing::ValuesIn(cases_here(closed_cases, without_qemu_user)),
                         case_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(traced_closed_stream);

} // namespace
