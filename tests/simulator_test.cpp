// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The simulated board itself: state that persists and clear errors.
#include "board_run.h"
#include "board_vm.h"

#include <fstream>
#include <sys/stat.h>

using namespace board_test;

namespace {

// What board-sim alone does: its options, messages and state file.
constexpr const char *board_sim_launcher = "this is board-sim's own launcher, not the board";

using simulator = board;

TEST_F(simulator, keeps_the_board_state_across_runs) {
    run("disk-standby", {"12"});
    run("speed-control", {"s", "2500"});
    run("byte-command", {"0x42"});
    const std::string state = state_text();
    EXPECT_NE(state.find("standby_timeout=12\n"), std::string::npos) << state;
    EXPECT_NE(state.find("program_speed=2500\n"), std::string::npos) << state;
    EXPECT_NE(state.find("last_command_byte=66\n"), std::string::npos) << state;
    EXPECT_NE(state.find("served_requests=4\n"), std::string::npos) << state;
}

TEST_F(simulator, overlapping_runs_lose_no_update) {
    // Fifty runs at once on one board, half setting the speed and half
    // reading the disks: two requests each, every one counted in the state.
    constexpr size_t runs = 50;
    std::vector<process_result> results(runs);
    for_each_in_parallel(runs, folder_, [&](const std::string &, size_t i) {
        results[i] = i % 2 == 0 ? run("speed-control", {"s", std::to_string(2000 + i)})
                                : run("disk-standby", {});
    });
    for (const process_result &result : results) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, "");
    }
    const process_result shown = sim({"--show"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_NE(shown.out.find("served_requests=" + std::to_string(2 * runs) + "\n"),
              std::string::npos)
        << shown.out;
    EXPECT_EQ(requests().size(), 2 * runs);
    const size_t at = shown.out.find("program_speed=");
    ASSERT_NE(at, std::string::npos);
    const int speed = std::stoi(shown.out.substr(at + 14));
    EXPECT_TRUE(speed >= 2000 && speed < 2000 + static_cast<int>(runs) && speed % 2 == 0) << speed;
}

struct probe_case : named_case {
    std::string interface;
    std::string request;
    std::string record;
    std::vector<std::string> sim_options;
    std::string result; // "result=R errno=E"
    std::string data;   // the start of the buffer after the call
    bool served;
};

// Requests the driver does not own reach the kernel as they are; the driver
// writes no byte past the record, whatever it is told to reply.
const probe_case probe_cases[] = {
    {{"other_ioctl_reaches_the_kernel"}, "lo", "0x8933", "", {}, "result=0 errno=0", "", false},
    {{"private_ioctl_on_another_interface"},
     "eth-none",
     "0x89f0",
     "",
     {},
     "result=-1 errno=19",
     "",
     false},
    {{"unused_private_offset_on_egiga0"},
     "egiga0",
     "0x89f1",
     "",
     {},
     "result=-1 errno=95",
     "",
     true},
    {{"reply_longer_than_the_record"},
     "egiga0",
     "0x89f0",
     "000000000200000000000000",
     {"--reply", "standby=" + std::string(32, '1')},
     "result=0 errno=0",
     "111111111111111111111111" + std::string(40, 'a'),
     true},
    {{"reply_of_the_driver_itself"},
     "egiga0",
     "0x89f5",
     "00000000",
     {},
     "result=0 errno=0",
     "00290000" + std::string(40, 'a'),
     true},
};

class simulator_probe : public board, public ::testing::WithParamInterface<probe_case> {};

TEST_P(simulator_probe, serves_only_its_own_requests) {
    if (!tools().emulator.empty())
        GTEST_SKIP() << "the probe is a host program";
    const probe_case &c = GetParam();
    std::vector<std::string> args = {c.interface, c.request};
    if (!c.record.empty())
        args.push_back(c.record);
    const process_result result = run(tools().helper_dir + "/ioctl-probe", args, c.sim_options);
    EXPECT_EQ(result.out.rfind(c.result + " data=" + c.data, 0), 0u) << result.out;
    EXPECT_EQ(requests().size(), c.served ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(requests, simulator_probe, ::testing::ValuesIn(probe_cases), case_name);

TEST_F(simulator, show_prints_the_state_after_set) {
    const process_result result = sim({"--set", "celsius=0x20", "--set", "clock_day=9", "--show"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("celsius=32\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("clock_day=9\n"), std::string::npos) << result.out;
    const process_result unpinned = sim({"--set", "clock=system", "--show"});
    EXPECT_EQ(unpinned.out.find("clock_day"), std::string::npos) << unpinned.out;
}

TEST_F(simulator, default_state_file_is_under_the_xdg_state_folder) {
    SKIP_ON_EMULATED_BOARD(board_sim_launcher);
    const std::string xdg = folder_ + "/xdg";
    const process_result result = run_process({tools().sim, "--set", "celsius=50"},
                                              {"BOARD_SIM_STATE=", "XDG_STATE_HOME=" + xdg});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::ifstream file(xdg + "/board-sim/state");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("celsius=50\n"), std::string::npos);
}

TEST_F(simulator, help_documents_every_option) {
    SKIP_ON_EMULATED_BOARD(board_sim_launcher);
    const process_result result = sim({"--help"});
    EXPECT_EQ(result.exit_code, 0);
    for (const char *option : {"--state", "--set", "--reset", "--show", "--refuse", "--result",
                               "--reply", "--stop", "--log", "--emulator", "--preload"})
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
}

struct option_case : named_case {
    std::vector<std::string> options;
    std::string message;
    bool before_a_tool = true;
};

const option_case option_cases[] = {
    {"unknown_option", {"--bogus"}, "board-sim: unknown option '--bogus'"},
    {"missing_value", {"--state"}, "board-sim: option '--state' needs a value", false},
    {"unknown_key", {"--set", "fan=1"}, "unknown key 'fan'"},
    {"value_out_of_range", {"--set", "celsius=256"}, "celsius must be a number from 0 to 255"},
    {"not_a_number", {"--set", "disk_mask=lots"}, "disk_mask must be a number"},
    {"not_an_assignment", {"--set", "celsius"}, "'celsius' is not KEY=VALUE"},
    {"unknown_errno", {"--refuse", "clock=EWHATEVER"}, "unknown error 'EWHATEVER'"},
    {"unknown_kind", {"--refuse", "fan=EIO"}, "unknown request kind 'fan'"},
    {"bad_reply", {"--reply", "clock=xyz"}, "reply 'xyz' is not 1 to 16 bytes in hex"},
    {"bad_stop_mode", {"--stop", "maybe"}, "stop mode 'maybe' is neither 'halt' nor 'return'"},
};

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
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

INSTANTIATE_TEST_SUITE_P(mistakes, simulator_option, ::testing::ValuesIn(option_cases), case_name);

struct state_file_case : named_case {
    std::string content;
    std::string message;
};

const state_file_case state_file_cases[] = {
    {"empty", "", "no value for standby_timeout"},
    {"cut_mid_line", "standby_timeout=10\ndisk_mask=3\nstandby_st", "line 3: not ended"},
    {"cut_after_a_line", "standby_timeout=10\ndisk_mask=3\n", "no value for standby_state"},
    {"garbage",
     "\x7f"
     "ELF\x01\x02\n",
     "line 1: '\x7f"
     "ELF\x01\x02' is not KEY=VALUE"},
    {"bad_value", "standby_timeout=ten\n", "line 1: standby_timeout must be a number"},
    {"unknown_key", "colour=blue\n", "line 1: unknown key 'colour'"},
};

class state_file : public board, public ::testing::WithParamInterface<state_file_case> {};

TEST_P(state_file, that_cannot_be_parsed_stops_the_run_and_is_kept) {
    SKIP_ON_EMULATED_BOARD(board_sim_launcher);
    const state_file_case &c = GetParam();
    std::ofstream(state_, std::ios::binary) << c.content;
    const process_result result = run("temperature-read", {});
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.out, "") << "the tool did not run";
    EXPECT_EQ(result.err.rfind("board-sim: " + state_, 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(state_text(), c.content) << "never silently reset";
}

INSTANTIATE_TEST_SUITE_P(contents, state_file, ::testing::ValuesIn(state_file_cases), case_name);

TEST_F(simulator, unreadable_state_file_is_an_error) {
    SKIP_ON_EMULATED_BOARD(board_sim_launcher);
    ASSERT_EQ(mkdir(state_.c_str(), 0700), 0);
    const process_result result = run("temperature-read", {});
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.err, "board-sim: cannot read " + state_ + ": Is a directory\n");
}

TEST_F(simulator, missing_tool_is_reported) {
    SKIP_ON_EMULATED_BOARD(board_sim_launcher);
    const process_result result = sim({folder_ + "/no-such-tool"});
    EXPECT_EQ(result.exit_code, 127);
    EXPECT_EQ(result.err,
              "board-sim: cannot run " + folder_ + "/no-such-tool: No such file or directory\n");
}

} // namespace
