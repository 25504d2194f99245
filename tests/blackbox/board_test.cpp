// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The board itself, on every target (its cases are named `simulator`, as
// the board was first simulated): state that persists and clear errors.
#include "board_run.h"

#include <fstream>
#include <sys/stat.h>

using namespace board_test;

namespace {

using simulator = board;

TEST_F(simulator, keeps_the_board_state_across_runs) {
    run("disk-standby", {"12"});
    run("speed-control", {"s", "2500"});
    run("byte-command", {"200"});
    const std::string state = state_text();
    EXPECT_THAT(state, ::testing::HasSubstr("standby_timeout=12\n"));
    EXPECT_THAT(state, ::testing::HasSubstr("program_speed=2500\n"));
    EXPECT_THAT(state, ::testing::HasSubstr("last_command_byte=200\n"));
    EXPECT_THAT(state, ::testing::HasSubstr("served_requests=4\n"));
}

struct probe_case : named_case {
    std::vector<std::string> sim_options;
    std::string interface;
    std::string request;
    std::string record;
    int errno_before;   // 0: errno shown only on failure
    std::string result; // "result=R errno=E"
    std::string data;   // the start of the buffer after the call
    bool served;
};

// Requests the driver does not own go on as they are, to the kernel or to
// qemu-user, which answers them itself; the driver writes no byte past the
// record, whatever it is told to reply.
// clang-format off
const probe_case probe_cases[] = {
    {{"other_ioctl_reaches_the_kernel", without_qemu_user},     {},                             "lo",       "0x8933", "",                         0,   "result=0 errno=0",   "",                                 false},
    {{"private_ioctl_on_another_interface", without_qemu_user}, {},                             "eth-none", "0x89f0", "",                         0,   "result=-1 errno=19", "",                                 false},
    {{"name_that_begins_with_egiga0", without_qemu_user},       {},                             "egiga01",  "0x89f0", "000000000200000000000000", 0,   "result=-1 errno=19", "000000000200000000000000",         false},
    {{"private_ioctl_on_another_interface_reaches_qemu", qemu_user_target}, {},                    "eth-none", "0x89f0", "",                         0,   "result=-1 errno=38", "",                                 false},
    {{"name_that_begins_with_egiga0_reaches_qemu", qemu_user_target},       {},                    "egiga01",  "0x89f0", "000000000200000000000000", 0,   "result=-1 errno=38", "000000000200000000000000",         false},
    {{"unused_private_offset_on_egiga0"},    {},                                             "egiga0",   "0x89f1", "",                         0,   "result=-1 errno=95", "",                                                   true},
    {{"reply_longer_than_the_record"},       {"--reply", "standby=" + std::string(32, '1')}, "egiga0",   "0x89f0", "000000000200000000000000", 0,   "result=0 errno=0",   "111111111111111111111111" + std::string(40, 'a'), true},
    {{"reply_of_the_driver_itself"},         {},                                             "egiga0",   "0x89f5", "00000000",                 0,   "result=0 errno=0",   "00290000" + std::string(40, 'a'),                 true},
    // As libc does, the driver sets errno only when the call fails.
    {{"success_leaves_errno_alone"},         {},                                             "egiga0",   "0x89f5", "00000000",                 114, "result=0 errno=114", "00290000",                                         true},
    {{"failure_sets_errno"},                 {"--refuse", "temperature=EIO"},                "egiga0",   "0x89f5", "00000000",                 114, "result=-1 errno=5",  "00000000",                                         true},
    // The stop command with data other than 0x106 is refused, and the board
    // does not halt: the caller lives to print its result.
    {{"stop_with_other_data"},               {},                                             "egiga0",   "0x89f9", "0001010007010000",         0,   "result=-1 errno=22", "0001010007010000" + std::string(16, 'a'),         true},
};
// clang-format on

class simulator_probe : public board, public ::testing::WithParamInterface<probe_case> {};

TEST_P(simulator_probe, serves_only_its_own_requests) {
    const probe_case &c = GetParam();
    std::vector<std::string> args = {c.interface, c.request};
    if (!c.record.empty())
        args.push_back(c.record);
    if (c.errno_before != 0)
        args.push_back(std::to_string(c.errno_before));
    const process_result result = run(tools().helper_dir + "/ioctl-probe", args, c.sim_options);
    EXPECT_EQ(result.out.rfind(c.result + " data=" + c.data, 0), 0u) << result.out << result.err;
    EXPECT_EQ(requests().size(), c.served ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(requests, simulator_probe, ::testing::ValuesIn(cases_here(probe_cases)),
                         case_name);

// A record the driver cannot read, or cannot write its reply into, is a
// fault; the driver copies exactly the record's size, so a record that ends
// where the caller's memory ends is served; and a request the driver refuses
// leaves a read-only record alone and gets the refusal's own error.
struct address_case : named_case {
    std::string request;
    std::vector<std::string> address;
    std::string result;
    int error; // what the driver saw, 0: served
};

// clang-format off
const address_case address_cases[] = {
    {{"null"},                                  "0x89F3", {"null"},                               "result=-1 errno=14\n", EFAULT},
    // qemu-user gives the driver no way to check an address (process_vm_readv).
    {{"low", without_qemu_user},                "0x89F0", {"low"},                                "result=-1 errno=14\n", EFAULT},
    {{"kernel", without_qemu_user},             "0x89FB", {"kernel"},                             "result=-1 errno=14\n", EFAULT},
    {{"read_only_reply", without_qemu_user},    "0x89F5", {"read-only"},                          "result=-1 errno=14\n", EFAULT},
    // A standby record of zeros asks for no operation the board has.
    {{"read_only_refused"},                     "0x89F0", {"read-only"},                          "result=-1 errno=22\n", EINVAL},
    {{"standby_at_the_page_end"},               "0x89F0", {"page-end", standby_record(2, 0)},     "result=0 errno=0 data=" + standby_record(2, 3) + "\n", 0},
    {{"clock_at_the_page_end"},                 "0x89F3", {"page-end", zeros(8)},                 "result=0 errno=0 data=12210202160c001a\n", 0},
    {{"temperature_at_the_page_end"},           "0x89F5", {"page-end", zeros(4)},                 "result=0 errno=0 data=00290000\n", 0},
    {{"command_at_the_page_end"},               "0x89F9", {"page-end", "0801010007000000"},       "result=0 errno=0 data=0801010007000000\n", 0},
    {{"speed_at_the_page_end"},                 "0x89FB", {"page-end", get_speed},                "result=0 errno=0 data=02000000" + hex_le32(3000) + hex_le32(2950) + zeros(4) + "\n", 0},
};
// clang-format on

class record_address : public board, public ::testing::WithParamInterface<address_case> {};

TEST_P(record_address, is_copied_as_a_kernel_copies) {
    const address_case &c = GetParam();
    std::vector<std::string> args = {c.request};
    args.insert(args.end(), c.address.begin(), c.address.end());
    const process_result result =
        run(tools().helper_dir + "/ioctl-address", args,
            {"--set", "clock_seconds=18", "--set", "clock_minutes=33", "--set", "clock_hours=2",
             "--set", "clock_weekday=2", "--set", "clock_day=22", "--set", "clock_month=12",
             "--set", "clock_year=26"});
    EXPECT_EQ(result.out, c.result) << result.err;
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].error, c.error);
    if (c.error != 0) {
        // Only what the caller was given counts, and the log says what it kept.
        EXPECT_THAT(state_text(), ::testing::HasSubstr("served_requests=0\n"));
        EXPECT_EQ(sent[0].out, sent[0].in);
    }
}

INSTANTIATE_TEST_SUITE_P(records, record_address, ::testing::ValuesIn(cases_here(address_cases)),
                         case_name);

TEST_F(simulator, show_prints_the_state_after_set) {
    const process_result result = sim({"--set", "celsius=0x20", "--set", "clock_day=9", "--show"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_THAT(result.out, ::testing::HasSubstr("celsius=32\n"));
    EXPECT_THAT(result.out, ::testing::HasSubstr("clock_day=9\n"));
    const process_result unpinned = sim({"--set", "clock=system", "--show"});
    EXPECT_THAT(unpinned.out, ::testing::Not(::testing::HasSubstr("clock_day")));
}

// A control item that one board's driver refuses, every board refuses: the
// run ends with status 125 before the tool reaches the driver.
struct refused_control_case : named_case {
    std::vector<std::string> options;
};

// clang-format off
const refused_control_case refused_controls[] = {
    {{"operation_on_clock"},       {"--refuse", "clock:0=EIO"}},
    {{"operation_on_temperature"}, {"--result", "temperature:1=5"}},
    {{"result_minus_one"},         {"--result", "clock=-1"}},
    {{"errno_zero"},               {"--refuse", "clock=0"}},
    {{"errno_past_4095"},          {"--refuse", "clock=4096"}},
    {{"errno_hex_prefix_twice"},   {"--refuse", "clock=0x0x5"}},
    {{"value_hex_prefix_twice"},   {"--set", "celsius=0x0x5"}},
    {{"value_plus_after_0x"},      {"--set", "celsius=0x+5"}},
    {{"value_out_of_range"},       {"--set", "celsius=256"}},
    // The kernel's own errors, which no system call returns.
    {{"errno_of_the_kernel"},      {"--refuse", "clock=512"}},
    {{"errno_of_the_kernel_last"}, {"--refuse", "clock=531"}},
    {{"result_of_the_kernel"},     {"--result", "clock=-512"}},
    {{"result_restart_block"},     {"--result", "clock=-516"}},
    // An operation its kind's code cannot carry would never match.
    {{"speed_operation_too_big"},  {"--refuse", "speed:257=EPERM"}},
    {{"command_code_too_big"},     {"--reply", "command:256=00"}},
};
// clang-format on

class refused_control : public board, public ::testing::WithParamInterface<refused_control_case> {};

TEST_P(refused_control, ends_the_run_before_the_tool) {
    const refused_control_case &c = GetParam();
    const process_result result = run("clock-read", {}, c.options);
    EXPECT_EQ(result.exit_code, 125) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(requests().empty()) << "the tool did not run";
}

INSTANTIATE_TEST_SUITE_P(controls, refused_control, ::testing::ValuesIn(refused_controls),
                         case_name);

// A result means on every board what a kernel's system call makes of it: -2
// to -4095 are an errno, anything else is returned as it is, and the log
// says what the caller got.
struct result_rule_case : named_case {
    std::string result;
    int reported; // the errno of the report, or 0 for none
    std::string logged;
};

// clang-format off
const result_rule_case result_rules[] = {
    {{"errno"},          "temperature=-5",          EIO,  "-1 5"},
    {{"largest_errno"},  "temperature=-4095",       4095, "-1 4095"},
    {{"below_errnos"},   "temperature=-5000",       0,    "-5000 0"},
    {{"smallest"},       "temperature=-2147483648", 0,    "-2147483648 0"},
    {{"positive"},       "temperature=7",           0,    "7 0"},
};
// clang-format on

class result_rule : public board, public ::testing::WithParamInterface<result_rule_case> {};

TEST_P(result_rule, reaches_the_caller_as_a_kernel_gives_it) {
    const result_rule_case &c = GetParam();
    const process_result result = run("temperature-read", {}, {"--result", c.result});
    EXPECT_EQ(result.out, "41 C  105 F\n") << "the request was served";
    EXPECT_EQ(result.err, c.reported != 0 ? reports(1, c.reported) : "");
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].result + " " + std::to_string(sent[0].error), c.logged);
}

INSTANTIATE_TEST_SUITE_P(results, result_rule, ::testing::ValuesIn(result_rules), case_name);

// The largest errno is one a driver may refuse with, on every board.
TEST_F(simulator, refusal_may_carry_errno_4095) {
    const process_result result = run("clock-read", {}, {"--refuse", "clock=4095"});
    EXPECT_EQ(result.out, "Sun ??? 0 00:00:00 2000\n");
    EXPECT_EQ(result.err, reports(1, 4095));
    EXPECT_EQ(result.exit_code, 0);
}

} // namespace
