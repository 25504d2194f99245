// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// What only a real kernel shows: the driver's rights, a stop that stops the
// board, addresses the caller cannot hand over, a board without its driver,
// and a hostile caller that leaves the kernel unharmed.
#include "board_run.h"
#include "emulated_board.h"

#include <cerrno>

using namespace board_test;

namespace {

class emulated_board : public board {
  protected:
    void SetUp() override {
        board::SetUp();
        if (!on_emulated_board())
            GTEST_SKIP() << "needs the emulated board's kernel (the vm/ tests)";
    }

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

struct address_case : named_case {
    std::string request;
    std::string address;
};

// Records the driver cannot read, and one it can read but not write back.
const address_case address_cases[] = {
    {{"null"}, "0x89F3", "null"},
    {{"low"}, "0x89F0", "low"},
    {{"kernel"}, "0x89FB", "kernel"},
    {{"read_only_reply"}, "0x89F5", "read-only"},
};

class bad_address : public emulated_board, public ::testing::WithParamInterface<address_case> {};

TEST_P(bad_address, is_a_fault) {
    const address_case &c = GetParam();
    const process_result result = run(helper("ioctl-address"), {c.request, c.address});
    EXPECT_EQ(result.out, "result=-1 errno=14\n") << "EFAULT";
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].error, 14);
}

INSTANTIATE_TEST_SUITE_P(records, bad_address, ::testing::ValuesIn(address_cases), case_name);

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

} // namespace
