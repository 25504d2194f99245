// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// What only the emulated board shows: the driver's rights, by user and by
// capability, a stop that stops the board, a board without its driver, a
// hostile caller that leaves the kernel unharmed, and board-vm's own status.
#include "board_run.h"

#include <cerrno>

using namespace board_test;

namespace {

class emulated_board : public board {
  protected:
    std::string helper(const std::string &name) const {
        return tools().helper_dir + "/" + name;
    }
};

// A setting run by an unprivileged user: refused with one report, the run
// goes on as after any refusal, and the board keeps its value.
struct unprivileged_case : named_case {
    std::string tool;
    std::vector<std::string> args;
    std::string out;
    int exit_code;
    std::string kept; // a line of the state after the run
};

const unprivileged_case unprivileged_cases[] = {
    {{"standby_set"}, "disk-standby", {"12"}, "OK (12 minutes)\n", 0, "standby_timeout=10\n"},
    {{"speed_set"}, "speed-control", {"s", "2000"}, "3000 2950 0\n", 0, "program_speed=3000\n"},
    {{"byte_command"}, "byte-command", {"7"}, "", 0, "last_command_byte=0\n"},
    {{"stop"}, "stop-request", {}, "Still here?\n", 1, "served_requests=0\n"},
};

class unprivileged_setting : public emulated_board,
                             public ::testing::WithParamInterface<unprivileged_case> {};

TEST_P(unprivileged_setting, is_refused_and_changes_nothing) {
    const unprivileged_case &c = GetParam();
    const process_result result = run(c.tool, c.args, {"--user"});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, reports(1, EPERM));
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_NE(state_text().find(c.kept), std::string::npos) << state_text();
    const auto sent = requests();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].result, "-1");
    EXPECT_EQ(sent[0].error, 1) << "EPERM";
}

INSTANTIATE_TEST_SUITE_P(rights, unprivileged_setting, ::testing::ValuesIn(unprivileged_cases),
                         case_name);

struct read_case : named_case {
    std::string tool;
    std::vector<std::string> args;
    std::string out;
};

const read_case read_cases[] = {
    {{"standby_report"}, "disk-standby", {}, "[03] hd0 hd1\n[01] ACTIVE\n"},
    {{"speed_read"}, "speed-control", {"v"}, "program_speed=3000\nactual_speed=2950\nstatus=0\n"},
    {{"temperature"}, "temperature-read", {}, "41 C  105 F\n"},
    // The user's own group too, and no other.
    {{"identity"}, "/bin/sh", {"-c", "id -u; id -g; id -G"}, "1000\n1000\n1000\n"},
};

class unprivileged_read : public emulated_board, public ::testing::WithParamInterface<read_case> {};

TEST_P(unprivileged_read, is_served) {
    const read_case &c = GetParam();
    const process_result result = run(c.tool, c.args, {"--user"});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(rights, unprivileged_read, ::testing::ValuesIn(read_cases), case_name);

TEST_F(emulated_board, stop_request_stops_the_board) {
    // Each boot of a Linux kernel has an id of its own.
    const std::vector<std::string> boot_id = {"/proc/sys/kernel/random/boot_id"};
    const process_result before = run("/bin/cat", boot_id);
    ASSERT_EQ(before.exit_code, 0) << before.err;
    const process_result result = run("stop-request", {});
    EXPECT_EQ(result.out, "") << "no \"Still here?\": nothing of the tool ran after the request";
    EXPECT_EQ(result.err, "") << "and board-vm saw the board stop";
    EXPECT_EQ(result.signal, 9);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].result, "halt");
    const process_result after = run("/bin/cat", boot_id);
    ASSERT_EQ(after.exit_code, 0) << after.err;
    EXPECT_NE(after.out, before.out) << "the next run finds a board booted afresh";
}

// Rights by capability, not by user: root without CAP_SYS_BOOT may change the
// board but not stop it, and root without CAP_NET_ADMIN the reverse.
struct capability_case : named_case {
    std::string dropped;
    std::string tool;
    std::vector<std::string> args;
    std::string out;
    int refused_errno; // 0: served
    bool halts;
    std::string kept; // a line of the state after the run
};

// clang-format off
const capability_case capability_cases[] = {
    {{"sets_without_sys_boot"},      "sys_boot",  "disk-standby", {"12"}, "OK (12 minutes)\n", 0,     false, "standby_timeout=12\n"},
    {{"cannot_stop_without_sys_boot"}, "sys_boot", "stop-request", {},     "Still here?\n",     EPERM, false, "served_requests=0\n"},
    {{"cannot_set_without_net_admin"}, "net_admin", "disk-standby", {"12"}, "OK (12 minutes)\n", EPERM, false, "standby_timeout=10\n"},
    {{"stops_without_net_admin"},    "net_admin", "stop-request", {},     "",                   0,     true,  ""},
};
// clang-format on

class capability : public emulated_board, public ::testing::WithParamInterface<capability_case> {};

TEST_P(capability, decides_the_right) {
    const capability_case &c = GetParam();
    std::vector<std::string> args = {c.dropped, tool_path(c.tool)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const process_result result = run(helper("drop-capability"), args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.refused_errno != 0 ? reports(1, c.refused_errno) : "");
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    if (c.halts) {
        EXPECT_EQ(result.signal, 9);
        EXPECT_EQ(sent[0].result, "halt");
        return;
    }
    EXPECT_EQ(sent[0].error, c.refused_errno);
    EXPECT_NE(state_text().find(c.kept), std::string::npos) << state_text();
}

INSTANTIATE_TEST_SUITE_P(rights, capability, ::testing::ValuesIn(capability_cases), case_name);

TEST_F(emulated_board, without_the_driver_there_is_no_egiga0) {
    const process_result result = run("clock-read", {}, {"--no-driver"});
    EXPECT_EQ(result.out, "Sun ??? 0 00:00:00 2000\n");
    EXPECT_EQ(result.err, reports(1, ENODEV));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(requests().empty()) << "the request never reached a driver";
}

TEST_F(emulated_board, hostile_callers_leave_the_kernel_unharmed) {
    const process_result hostile = run(helper("ioctl-hostile"), {"12345", "4", "1000"});
    EXPECT_EQ(hostile.exit_code, 0) << hostile.out << hostile.err;
    EXPECT_NE(hostile.out.find("requests=4000\n"), std::string::npos) << hostile.out;
    // Refusals of every kind came back: no device, no such request, faults.
    for (const char *error : {"errno=19 ", "errno=95 ", "errno=14 "})
        EXPECT_NE(hostile.out.find(error), std::string::npos) << error << "\n" << hostile.out;
    const process_result messages = run("/bin/dmesg", {});
    ASSERT_EQ(messages.exit_code, 0) << messages.err;
    for (const char *trouble : {"WARNING", "Oops", "BUG", "Unable to handle", "Internal error"})
        EXPECT_EQ(messages.out.find(trouble), std::string::npos) << trouble << "\n" << messages.out;
    const process_result after = run("temperature-read", {});
    EXPECT_EQ(after.err, "");
    EXPECT_NE(after.out.find(" C "), std::string::npos) << "the board still serves";
}

// board-vm's own exit status, not the one --report tells: the tool's, 128+N
// after signal N, and 120 when the board stopped.
struct launcher_status_case : named_case {
    std::vector<std::string> command; // on the board
    int status;
};

// clang-format off
const launcher_status_case launcher_status_cases[] = {
    {{"tool_s_own"},     {"/bin/sh", "-c", "exit 3"},         3},
    {{"after_sigterm"},  {"/bin/sh", "-c", "kill -TERM $$"},  128 + 15},
    {{"after_sigkill"},  {"/bin/sh", "-c", "kill -KILL $$"},  128 + 9},
    {{"after_a_stop"},   {"stop-request"},                     120},
};
// clang-format on

class launcher_status : public emulated_board,
                        public ::testing::WithParamInterface<launcher_status_case> {};

TEST_P(launcher_status, is_the_tool_s_or_tells_how_it_ended) {
    const launcher_status_case &c = GetParam();
    std::vector<std::string> argv = {tools().sim, "--state", state_, tool_path(c.command[0])};
    argv.insert(argv.end(), c.command.begin() + 1, c.command.end());
    const process_result result = run_process(argv);
    EXPECT_EQ(result.exit_code, c.status) << result.err;
    EXPECT_EQ(result.signal, 0);
}

INSTANTIATE_TEST_SUITE_P(board_vm, launcher_status, ::testing::ValuesIn(launcher_status_cases),
                         case_name);

} // namespace
