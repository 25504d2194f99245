// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The stop on the emulated board: always told, whatever the log holds; final,
// so that nothing is served after it; keeping the board's state and its log
// up to the stop; carried out by the board's power controller, whatever the
// board's processor does next; and nothing of one run reaches the next. Run
// once, on the armel build; what stop-request does on every board is in
// blackbox/stop_request_test.cpp.
#include "board_run.h"
#include "emulated_board.h"

#include <fstream>
#include <sstream>

using namespace board_test;

namespace {

class stop : public board_vm_run {
  protected:
    std::string helper(const std::string &name) const {
        return tools().helper_dir + "/" + name;
    }
    std::string report_path() const {
        return folder_ + "/report";
    }
    // board-vm's own run, with its report and log.
    process_result stopping(const std::vector<std::string> &command) {
        std::vector<std::string> args = {"--report", report_path(), "--log", log_};
        args.insert(args.end(), command.begin(), command.end());
        return vm(args);
    }
    // The board that the next run finds serves as any board does.
    void expect_a_board_that_serves() {
        const process_result after = vm({"temperature-read"});
        EXPECT_EQ(after.out, "41 C  105 F\n") << after.err;
        EXPECT_EQ(after.exit_code, 0);
    }
};

// The log holds at most 256 KiB; a stop after it is full is told all the same.
TEST_F(stop, is_told_when_the_log_is_full) {
    const process_result result =
        stopping({"sh", "-c", helper("ioctl-hostile") + " 5 1 8000 >/dev/null; stop-request"});
    EXPECT_EQ(result.exit_code, 120) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(file_text(report_path()), ::testing::HasSubstr("stopped=1\n"));
    EXPECT_THAT(file_text(report_path()), ::testing::Not(::testing::HasSubstr("log_dropped=0\n")))
        << "the log was full";
    expect_a_board_that_serves();
}

TEST_F(stop, is_final) {
    const process_result result = stopping({helper("stop-then"), "requests"});
    EXPECT_EQ(result.out, "stopper: signal 9\nsetting: result=-1 errno=19\n"
                          "stop: result=-1 errno=19\n")
        << "ENODEV for whatever comes after the stop";
    EXPECT_EQ(result.exit_code, 120) << result.err;
    EXPECT_THAT(state_text(), ::testing::HasSubstr("standby_timeout=10\n"));
    // What is kept is the board as the stop left it: the requests refused
    // while its power goes are not in its log.
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u) << file_text(log_);
    EXPECT_EQ(sent[0].result, "halt");
}

// A request loop left running behind the stop neither delays the power nor
// loses the run's report.
TEST_F(stop, with_requests_going_on_comes_with_its_report) {
    const process_result result = stopping(
        {"sh", "-c", "(while :; do clock-read; done) >/dev/null 2>&1 & sleep 1; stop-request"});
    EXPECT_EQ(result.exit_code, 120) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_THAT(file_text(report_path()), ::testing::HasSubstr("stopped=1\n"));
    EXPECT_THAT(state_text(), ::testing::Not(::testing::HasSubstr("served_requests=0\n")))
        << "the run's state was kept";
    expect_a_board_that_serves();
}

// Writes that once let a stop go ahead at once (the driver has no such control
// now) do not take the next stop's report away.
TEST_F(stop, after_writes_to_halt_now_comes_with_its_report) {
    const process_result result =
        stopping({"sh", "-c",
                  "for i in 1 2; do echo 1 > /sys/kernel/debug/egiga0/halt_now; done 2>/dev/null; "
                  "stop-request"});
    EXPECT_EQ(result.exit_code, 120) << result.err;
    EXPECT_THAT(file_text(report_path()), ::testing::HasSubstr("status=signal 9\n"));
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].result, "halt");
}

// What a stop keeps, as a board's hardware does: the state as the stop left
// it, and the log of every request up to and including the stop, whether the
// board's agent reports the run at once, only after requests that follow the
// stop, or perhaps never (a kernel that halts right after the stop may not
// run it again; the power is cut all the same).
struct keeps_case : named_case {
    std::string program; // a tool, or with `helper` one of the tests' helpers
    bool helper;
    std::vector<std::string> args;
    std::string state;  // a line of the state kept
    size_t requests;    // in the log, the stop last
    std::string status; // how the run ended, in --report's words
};

// clang-format off
const keeps_case keeps_cases[] = {
    {{"stop_request_as_the_tool"}, "stop-request", false, {},
     "served_requests=1\n", 1, "signal 9"},
    {{"from_a_shell_that_goes_on"}, "sh", false,
     {"-c", "disk-standby 12; stop-request; temperature-read; sleep 30"},
     "standby_timeout=12\n", 2, "power"},
    {{"from_a_board_that_halts"}, "stop-then", true, {"halt"}, "served_requests=1\n", 1, "power"},
};
// clang-format on

class keeps : public stop, public ::testing::WithParamInterface<keeps_case> {};

TEST_P(keeps, its_state_and_the_log_up_to_the_stop) {
    const keeps_case &c = GetParam();
    std::vector<std::string> command = {c.helper ? helper(c.program) : c.program};
    command.insert(command.end(), c.args.begin(), c.args.end());
    const process_result result = stopping(command);
    EXPECT_EQ(result.exit_code, 120) << result.err;
    EXPECT_THAT(result.err, ::testing::Not(::testing::HasSubstr("board-vm:")));
    const std::string report = file_text(report_path());
    EXPECT_THAT(report, ::testing::HasSubstr("status=" + c.status + "\nstopped=1\n"));
    EXPECT_THAT(report, ::testing::HasSubstr("\nlog_dropped=0\n"));
    EXPECT_THAT(state_text(), ::testing::HasSubstr(c.state));
    const auto sent = requests();
    ASSERT_EQ(sent.size(), c.requests) << file_text(log_);
    EXPECT_EQ(sent.back().number, 0x89f9u);
    EXPECT_EQ(sent.back().result, "halt");
    expect_a_board_that_serves();
}

INSTANTIATE_TEST_SUITE_P(stop, keeps, ::testing::ValuesIn(keeps_cases), case_name);

// The board's init, PID 1, that sends the stop as it starts: the kernel
// does not panic, and the power goes at once.
TEST_F(stop, by_the_board_s_init_powers_it_off) {
    const std::string console = folder_ + "/console";
    process_setup setup;
    setup.environment = {"BOARD_VM_SERVER="};
    const process_result result =
        vm({"--image", tools().vm_image + "/../stop-at-boot", "--console", console, "true"}, setup);
    EXPECT_EQ(result.err, "board-vm: the board stopped as it booted\n");
    EXPECT_EQ(result.exit_code, 125);
    const std::string messages = file_text(console);
    EXPECT_THAT(messages, ::testing::HasSubstr("stop requested by pid 1"));
    EXPECT_THAT(messages, ::testing::Not(::testing::HasSubstr("Attempted to kill init")));
    EXPECT_THAT(messages, ::testing::Not(::testing::HasSubstr("Kernel panic")));
}

// Processes that a run left behind, however they got away, end with it:
// none of them reaches the next run.
TEST_F(stop, leftover_processes_end_with_their_run) {
    const process_result first =
        vm({"--user", "sh", "-c",
            "setsid sh -c 'while :; do temperature-read; done' </dev/null >/dev/null 2>&1 &"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    ASSERT_EQ(vm({"--set", "served_requests=0"}).exit_code, 0);
    const process_result next = vm({"--log", log_, "sh", "-c", "sleep 1; temperature-read"});
    EXPECT_EQ(next.out, "41 C  105 F\n");
    EXPECT_EQ(requests().size(), 1u) << "only the run's own request";
    EXPECT_THAT(state_text(), ::testing::HasSubstr("served_requests=1\n"));
}

// Each read of a control is one snapshot, and each write one whole text.
TEST_F(stop, controls_read_whole_and_write_whole) {
    const std::string controls = "/sys/kernel/debug/egiga0/";
    const process_result torn =
        vm({helper("control-check"), "race", controls + "refuse", "clock=EIO", "0x89f3=5\n",
            "temperature=EBUSY,speed:1=EPERM", "0x89f5=16\n0x89fb:1=1\n", "300"});
    EXPECT_EQ(torn.out, "torn=0\n") << torn.err;
    const process_result offset =
        vm({helper("control-check"), "offset", controls + "state", "celsius=12"});
    EXPECT_EQ(offset.out, "result=-1 errno=22\n");
    const process_result nul =
        vm({helper("control-check"), "nul", controls + "state", "celsius=13"});
    EXPECT_EQ(nul.out, "result=-1 errno=22\n");
    EXPECT_THAT(state_text(), ::testing::HasSubstr("celsius=41\n")) << "neither write was taken";
}

// Writing a control needs what the same change needs by request.
struct control_right_case : named_case {
    std::string capability; // the one dropped
    std::string control;
    std::string text;
};

// clang-format off
const control_right_case control_right_cases[] = {
    {{"state_needs_net_admin"},  "net_admin", "state",  "celsius=12"},
    {{"rules_need_net_admin"},   "net_admin", "refuse", "clock=EIO"},
    {{"log_needs_net_admin"},    "net_admin", "log",    "x"},
    {{"stop_mode_needs_sys_boot"}, "sys_boot", "stop",  "return"},
};
// clang-format on

class control_right : public stop, public ::testing::WithParamInterface<control_right_case> {};

TEST_P(control_right, is_that_of_the_same_change_by_request) {
    const control_right_case &c = GetParam();
    const std::string control = "/sys/kernel/debug/egiga0/" + c.control;
    const std::string write = "echo '" + c.text + "' > " + control + " && echo taken";
    const process_result refused =
        vm({helper("drop-capability"), c.capability, "/bin/sh", "-c", write});
    EXPECT_EQ(refused.out, "");
    EXPECT_THAT(refused.err, ::testing::HasSubstr(libc_error_text(EPERM)));
    const process_result taken = vm({"/bin/sh", "-c", write});
    EXPECT_EQ(taken.out, "taken\n") << taken.err;
}

INSTANTIATE_TEST_SUITE_P(controls, control_right, ::testing::ValuesIn(control_right_cases),
                         case_name);

} // namespace
