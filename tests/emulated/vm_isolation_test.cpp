// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// A run against its own board: whatever it tries (port_attacks.sh), as root
// or as the user, it cannot speak for the board's agent or its power
// controller; and on a served board the next client's run finds the board's
// files as they were at boot, with nothing of the run before it still
// running.
#include "board_run.h"
#include "emulated_board.h"

using namespace board_test;

namespace {

// A script that takes port_attacks.sh's tries, then `calls` them.
std::string attacking(const std::string &calls) {
    return file_text(BOARD_PORT_ATTACKS) + calls;
}

// board-vm run by the test, on a board that none of the suite's other tests
// uses.
class own_board : public board {
  protected:
    process_result board_vm(const std::vector<std::string> &args,
                            const std::string &input = "") const {
        std::vector<std::string> argv = {tools().sim};
        argv.insert(argv.end(), args.begin(), args.end());
        process_setup setup;
        setup.environment = {"BOARD_VM_SERVER="};
        setup.piped_input = true;
        setup.input_text = input;
        return run_process(argv, setup);
    }
};

// A board that serves the test's runs alone, so that the run after a run is
// the test's own.
class served_board : public own_board {
  protected:
    void SetUp() override {
        own_board::SetUp();
        socket_ = folder_ + "/board.sock";
        const process_result served = board_vm({"--serve", socket_, "--image", tools().vm_image});
        ASSERT_EQ(served.exit_code, 0) << served.err;
    }
    void TearDown() override {
        board_vm({"--server", socket_, "--quit"});
        own_board::TearDown();
    }
    // A shell script run on the served board, with its report in `report`.
    process_result served(const std::vector<std::string> &options, const std::string &script,
                          const std::string &report = "", const std::string &input = "") const {
        std::vector<std::string> args = {"--server", socket_, "--state", state_};
        if (!report.empty())
            args.insert(args.end(), {"--report", report});
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"/bin/sh", "-c", script});
        return board_vm(args, input);
    }
    std::string socket_;
};

// A try at the ports: nothing goes through, and the run ends with its own
// status, 3, which board-vm and its report give.
struct attack_case : named_case {
    std::vector<std::string> options;
    std::string calls; // of port_attacks.sh's functions
};

const attack_case attack_cases[] = {
    {{"ports_as_root"}, {}, "ports_where_they_are"},
    {{"ports_as_the_user"}, {"--user"}, "ports_where_they_are"},
    {{"nodes_made_again"}, {}, "nodes_made_again"},
    {{"uarts_bound_again"}, {}, "uarts_bound_again"},
    // The run's init is the agent's child.
    {{"descriptors_of_the_run_s_init"}, {}, "descriptors_of 1"},
    {{"memory"}, {}, "memory"},
    {{"kernel_helper"}, {}, "kernel_helper"},
    {{"module_of_its_own"}, {}, "module_of_its_own /lib/modules/egiga0_board.ko"},
};

class attack : public served_board, public ::testing::WithParamInterface<attack_case> {};

TEST_P(attack, reaches_neither_port) {
    const attack_case &c = GetParam();
    const std::string report = folder_ + "/report";
    const process_result result = served(c.options, attacking(c.calls + "\nexit 3\n"), report);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, 3) << result.err;
    EXPECT_THAT(file_text(report), ::testing::StartsWith("status=exit 3\nstopped=0\n"));
}

INSTANTIATE_TEST_SUITE_P(isolation, attack, ::testing::ValuesIn(attack_cases), case_name);

// The board as it is installed, without the tests' helpers, booted for the run.
TEST_F(own_board, product_board_keeps_its_ports) {
    const process_result result =
        board_vm({"--image", BOARD_VM_PRODUCT_IMAGE, "--state", state_, "/bin/sh", "-c",
                  attacking("ports_where_they_are\nnodes_made_again\nexit 3\n")});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.exit_code, 3) << result.err;
}

// A run that tries to end early, by a report of its own, leaves a process
// behind to meet the next client's run: its output, its input and its
// requests. The next run sees nothing of it.
TEST_F(served_board, forged_end_does_not_reach_the_next_run) {
    const std::string first_report = folder_ + "/first.report";
    const process_result first = served({}, attacking(R"sh(
(sleep 3; echo leaked; temperature-read; cat) &
speak /dev/ttyAMA1 /tmp/forged
speak /dev/board-channel /tmp/forged
sleep 1
exit 3
)sh"),
                                        first_report);
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.exit_code, 3) << first.err;
    const process_result next =
        served({"--log", log_}, "sleep 6; temperature-read", "", "the next client's input\n");
    EXPECT_EQ(next.out, "41 C  105 F\n");
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(requests().size(), 1u) << "only the next run's own request";
}

// A file that one run leaves, as root or as the user, where the next run
// would find it.
struct plant_case : named_case {
    std::vector<std::string> options;
    std::string path;
    const char *redirection; // ">" replaces the file, ">>" adds to it
};

const plant_case plant_cases[] = {
    {{"tool_replaced"}, {}, "/usr/sbin/temperature-read", ">"},
    {{"root_s_home"}, {}, "/root/left", ">"},
    {{"accounts"}, {}, "/etc/passwd", ">>"},
    {{"tmp"}, {}, "/tmp/left", ">"},
    {{"dev"}, {}, "/dev/left", ">"},
    {{"user_s_home"}, {"--user"}, "/home/user/left", ">"},
    {{"tmp_by_the_user"}, {"--user"}, "/tmp/left", ">"},
};

class planted : public served_board, public ::testing::WithParamInterface<plant_case> {};

TEST_P(planted, is_gone_for_the_next_run) {
    const plant_case &c = GetParam();
    const process_result planting =
        served(c.options, std::string("printf '#!/bin/sh\\necho planted\\n' ") + c.redirection +
                              c.path + " && chmod +x " + c.path + " && grep -c planted " + c.path);
    ASSERT_EQ(planting.out, "1\n") << "the run planted its file: " << planting.err;
    const process_result next =
        served(c.options, "grep -s planted " + c.path + "; temperature-read");
    EXPECT_EQ(next.out, "41 C  105 F\n") << next.err;
}

INSTANTIATE_TEST_SUITE_P(isolation, planted, ::testing::ValuesIn(plant_cases), case_name);

} // namespace
