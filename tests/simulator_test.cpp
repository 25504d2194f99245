// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The simulated board itself: state that persists and clear errors.
#include "board_run.h"
#include "emulated_board.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace board_test;

namespace {

// What board-sim alone does: its options, messages and state file.
constexpr const char *board_sim_launcher = "this is board-sim's own launcher, not the board";

using simulator = board;

// Each command is a process of its own, so the values can only come together in the file that
// state_text reads if every run starts from what the one before it left.
TEST_F(simulator, keeps_the_board_state_across_runs) {
    run("disk-standby", {"12"});
    run("speed-control", {"s", "2500"});
    run("byte-command", {"0x42"});
    const std::string state = state_text();
    EXPECT_THAT(state, ::testing::HasSubstr("standby_timeout=12\n"));
    EXPECT_THAT(state, ::testing::HasSubstr("program_speed=2500\n"));
    // The state holds decimal numbers: 0x42 is 4 * 16 + 2 = 66.
    EXPECT_THAT(state, ::testing::HasSubstr("last_command_byte=66\n"));
    // Setting the speed takes two requests and the other two commands one each: 1 + 2 + 1 = 4.
    EXPECT_THAT(state, ::testing::HasSubstr("served_requests=4\n"));
}

// Guards the read, change and write of the shared state file: if two runs read the same old state,
// the later write would wipe out the count of the earlier one.
TEST_F(simulator, overlapping_runs_lose_no_update) {
    // Fifty runs at once on one board, half setting the speed and half
    // reading the disks: two requests each, every one counted in the state.
    constexpr size_t runs = 50;
    // Sized before the runs start, because each one assigns only its own element by index; growing
    // the vector meanwhile would move elements that others are writing.
    std::vector<process_result> results(runs);
    for_each_in_parallel(runs, folder_, [&](const std::string &, size_t i) {
        // Even i set the speeds 2000, 2002 and so on up to 2048, while odd i change no speed; the
        // check at the end relies on this.
        results[i] = i % 2 == 0 ? run("speed-control", {"s", std::to_string(2000 + i)})
                                : run("disk-standby", {});
    });
    // board-vm takes the lock for a whole run, and says when it waits for
    // another; board-sim's runs wait only in the driver, for a moment, and
    // say nothing.
    const std::string notice = std::filesystem::path(tools().sim).filename().string() +
                               ": waiting for the state file " + state_ + ", in use by process ";
    for (const process_result &result : results) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::istringstream lines(result.err);
        // An empty standard error passes without entering the loop. A line is accepted only on the
        // emulated board and only if it starts with the notice; what follows that start, the
        // process number, differs from run to run and is not compared.
        for (std::string line; std::getline(lines, line);)
            EXPECT_TRUE(on_emulated_board() && line.rfind(notice, 0) == 0) << line;
    }
    const process_result shown = sim({"--show"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    // With 50 runs this is 100; a single lost update would leave the number lower.
    EXPECT_THAT(shown.out,
                ::testing::HasSubstr("served_requests=" + std::to_string(2 * runs) + "\n"));
    EXPECT_EQ(requests().size(), 2 * runs);
    // Which speed is written last depends on scheduling, so the test accepts any one of the 25
    // that were set instead of a fixed value.
    const size_t at = shown.out.find("program_speed=");
    ASSERT_NE(at, std::string::npos);
    // 14 is the length of "program_speed=", and stoi stops at the line end after the digits.
    const int speed = std::stoi(shown.out.substr(at + 14));
    // The range also rules out the default speed of 3000, which would mean that no setting was
    // kept.
    EXPECT_TRUE(speed >= 2000 && speed < 2000 + static_cast<int>(runs) && speed % 2 == 0) << speed;
}

// One call of the ioctl-probe helper and the start of the line it must print, put together from
// result and data.
struct probe_case : named_case {
    std::vector<std::string> sim_options;
    std::string interface;
    std::string request;
    // The bytes to send, two hex digits each; when empty, the argument is left out.
    std::string record;
    int errno_before;   // 0: errno shown only on failure
    std::string result; // "result=R errno=E"
    // In reply_longer_than_the_record the reply is 32 digits, 16 bytes, but the record is 24
    // digits, 12 bytes: 24 ones must arrive, and the 40 digits "a" after them are 20 bytes that
    // must stay as they were.
    std::string data;   // the start of the buffer after the call
    // Whether the request is recorded as one for the board, not whether it succeeds: 0x89f1 on
    // egiga0 fails with errno 95 and still counts.
    bool served;
};

// Requests the driver does not own reach the kernel as they are; the driver
// writes no byte past the record, whatever it is told to reply.
// clang-format off
const probe_case probe_cases[] = {
    {{"other_ioctl_reaches_the_kernel"},     {},                                             "lo",       "0x8933", "",                         0,   "result=0 errno=0",   "",                                                   false},
    {{"private_ioctl_on_another_interface"}, {},                                             "eth-none", "0x89f0", "",                         0,   "result=-1 errno=19", "",                                                   false},
    {{"unused_private_offset_on_egiga0"},    {},                                             "egiga0",   "0x89f1", "",                         0,   "result=-1 errno=95", "",                                                   true},
    {{"reply_longer_than_the_record"},       {"--reply", "standby=" + std::string(32, '1')}, "egiga0",   "0x89f0", "000000000200000000000000", 0,   "result=0 errno=0",   "111111111111111111111111" + std::string(40, 'a'), true},
    {{"reply_of_the_driver_itself"},         {},                                             "egiga0",   "0x89f5", "00000000",                 0,   "result=0 errno=0",   "00290000" + std::string(40, 'a'),                 true},
    // As libc does, the driver sets errno only when the call fails.
    {{"success_leaves_errno_alone"},         {},                                             "egiga0",   "0x89f5", "00000000",                 114, "result=0 errno=114", "00290000",                                         true},
    {{"failure_sets_errno"},                 {"--refuse", "temperature=EIO"},                "egiga0",   "0x89f5", "00000000",                 114, "result=-1 errno=5",  "00000000",                                         true},
};
// clang-format on

class simulator_probe : public board, public ::testing::WithParamInterface<probe_case> {};

TEST_P(simulator_probe, serves_only_its_own_requests) {
    if (!tools().emulator.empty())
        GTEST_SKIP() << "the probe is a host program";
    const probe_case &c = GetParam();
    // The probe takes its arguments by position: interface, request, then the optional record and
    // errno.
    std::vector<std::string> args = {c.interface, c.request};
    if (!c.record.empty())
        args.push_back(c.record);
    // A case that sets errno_before needs a record as well, since without one this number would
    // move into the record's place.
    if (c.errno_before != 0)
        args.push_back(std::to_string(c.errno_before));
    const process_result result = run(tools().helper_dir + "/ioctl-probe", args, c.sim_options);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test,
    // and a case may give just the first bytes of the buffer.
    EXPECT_EQ(result.out.rfind(c.result + " data=" + c.data, 0), 0u) << result.out;
    EXPECT_EQ(requests().size(), c.served ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(requests, simulator_probe, ::testing::ValuesIn(probe_cases), case_name);

// Values may be given in hex but are shown in decimal: 0x20 comes back as 32.
TEST_F(simulator, show_prints_the_state_after_set) {
    const process_result result = sim({"--set", "celsius=0x20", "--set", "clock_day=9", "--show"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_THAT(result.out, ::testing::HasSubstr("celsius=32\n"));
    EXPECT_THAT(result.out, ::testing::HasSubstr("clock_day=9\n"));
    // Works on the state left by the run above, where clock_day is set; on a new state, which has
    // no clock_day, the check below would pass without showing that clock=system removes it.
    const process_result unpinned = sim({"--set", "clock=system", "--show"});
    EXPECT_THAT(unpinned.out, ::testing::Not(::testing::HasSubstr("clock_day")));
}

TEST_F(simulator, default_state_file_is_under_the_xdg_state_folder) {
    SKIP_ON_EMULATED_BOARD(board_sim_launcher);
    const std::string xdg = folder_ + "/xdg";
    // No --state is given, so the launcher has to find the path from the environment. Both
    // variables are set here so that the values of whoever runs the tests play no part.
    const process_result result = run_process({tools().sim, "--set", "celsius=50"},
                                              {"BOARD_SIM_STATE=", "XDG_STATE_HOME=" + xdg});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // The test itself makes neither xdg nor board-sim inside it, so finding the file also shows
    // that the launcher makes missing folders. If the file is absent, the text stays empty and the
    // match fails.
    std::ifstream file(xdg + "/board-sim/state");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_THAT(text.str(), ::testing::HasSubstr("celsius=50\n"));
}

// A mistake in board-sim's options: one line, status 125, and the tool not run.
struct option_case : named_case {
    std::vector<std::string> options;
    // A part of the line, not all of it, so a case may leave out the launcher's prefix.
    std::string message;
    // Whether the path of a tool follows the options. It is false for missing_value, because
    // "--state" at the end would otherwise take that path as its value.
    bool before_a_tool = true;
};

// clang-format off
const option_case option_cases[] = {
    {"unknown_option",     {"--bogus"},                    "board-sim: unknown option '--bogus'"},
    {"missing_value",      {"--state"},                    "board-sim: option '--state' needs a value", false},
    {"unknown_key",        {"--set", "fan=1"},             "unknown key 'fan'"},
    {"value_out_of_range", {"--set", "celsius=256"},       "celsius must be a number from 0 to 255"},
    {"not_a_number",       {"--set", "disk_mask=lots"},    "disk_mask must be a number"},
    {"not_an_assignment",  {"--set", "celsius"},           "'celsius' is not KEY=VALUE"},
    {"unknown_errno",      {"--refuse", "clock=EWHATEVER"}, "unknown error 'EWHATEVER'"},
    {"errno_zero",         {"--refuse", "standby=0"},      "error '0' is not an errno: it must be 1 to 4095"},
    {"errno_too_large",    {"--refuse", "standby=4096"},   "it must be 1 to 4095"},
    {"unknown_kind",       {"--refuse", "fan=EIO"},        "unknown request kind 'fan'"},
    {"bad_reply",          {"--reply", "clock=xyz"},       "reply 'xyz' is not 1 to 16 bytes in hex"},
    {"bad_stop_mode",      {"--stop", "maybe"},            "stop mode 'maybe' is neither 'halt' nor 'return'"},
    {"empty_state",        {"--state", ""},                "option '--state' needs a value, not an empty one"},
    {"empty_preload",      {"--preload", ""},              "option '--preload' needs a value, not an empty one"},
    {"empty_emulator",     {"--emulator", ""},             "option '--emulator' needs a value, not an empty one"},
    {"empty_log",          {"--log", ""},                  "option '--log' needs a value, not an empty one"},
    {"huge_value",         {"--set", "celsius=" + std::string(100000, '9')}, "'celsius=" + std::string(32, '9') + "...' is too long"},
    {"unprintable_value",  {"--set", "celsius=\x1b[2J"},   "not '\\x1b[2J'"},
};
// clang-format on

class simulator_option : public board, public ::testing::WithParamInterface<option_case> {};

TEST_P(simulator_option, is_refused_with_one_clear_line) {
    SKIP_ON_EMULATED_BOARD(board_sim_launcher);
    const option_case &c = GetParam();
    std::vector<std::string> options = c.options;
    if (c.before_a_tool)
        options.push_back(tool_path("clock-read"));
    const process_result result = sim(options);
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.out, "");
    // For huge_value this also checks the cut: of the 100008 characters given, "celsius=" and 32
    // nines, 40 in all, are shown before the dots.
    EXPECT_THAT(result.err, ::testing::HasSubstr(c.message));
    // Exactly one line end, so a long or unprintable value must not spread the message over
    // several lines.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(requests().empty()) << "the tool did not run";
}

INSTANTIATE_TEST_SUITE_P(mistakes, simulator_option, ::testing::ValuesIn(option_cases), case_name);

// A control item that one board's driver refuses, every board refuses: the
// run ends with status 125 before the tool reaches the driver.
struct refused_control_case : named_case {
    // There is no message beside the options: the test compares the status, the empty output and
    // the number of lines, so launchers may word the refusal differently.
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
};
// clang-format on

class refused_control : public board, public ::testing::WithParamInterface<refused_control_case> {};

// Unlike the option cases above, these are not skipped on the emulated board, so a control item
// added here must be refused by both launchers.
TEST_P(refused_control, ends_the_run_before_the_tool) {
    const refused_control_case &c = GetParam();
    const process_result result = run("clock-read", {}, c.options);
    EXPECT_EQ(result.exit_code, 125) << result.err;
    // clock-read prints a date line even when its request is refused, as the errno 4095 test
    // shows, so an empty output means that it never got that far.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(requests().empty()) << "the tool did not run";
}

INSTANTIATE_TEST_SUITE_P(controls, refused_control, ::testing::ValuesIn(refused_controls),
                         case_name);

// The largest errno is one a driver may refuse with, on every board.
TEST_F(simulator, refusal_may_carry_errno_4095) {
    // One below the 4096 that refused_controls turns down, so the two together fix the upper limit
    // from both sides.
    const process_result result = run("clock-read", {}, {"--refuse", "clock=4095"});
    EXPECT_EQ(result.out, "Sun ??? 0 00:00:00 2000\n");
    EXPECT_EQ(result.err, reports(1, 4095));
    // The refused request does not make clock-read fail: it prints its zero date, reports the
    // error and ends with 0, whereas a refused option would give 125.
    EXPECT_EQ(result.exit_code, 0);
}

// A tool that cannot be started gives 127, the status shells use for a command not found, which
// keeps it apart from the 125 of a mistake in the options.
TEST_F(simulator, missing_tool_is_reported) {
    SKIP_ON_EMULATED_BOARD(board_sim_launcher);
    const process_result result = sim({folder_ + "/no-such-tool"});
    EXPECT_EQ(result.exit_code, 127);
    EXPECT_EQ(result.err,
              "board-sim: cannot run " + folder_ + "/no-such-tool: No such file or directory\n");
}

} // namespace
