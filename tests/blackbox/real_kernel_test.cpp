// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The tools on this machine's own kernel, with no simulator in the way: every
// way the channel can fail on a real board, and what each tool then does.
#include "board_run.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace board_test;

namespace {

struct untouched_case : named_case {
    std::string tool;
    std::vector<std::string> args;
    std::string out;
    size_t requests;
    int exit_code;
};

// What each tool prints when no request reaches a driver.
const untouched_case untouched_cases[] = {
    {{"standby_report"}, "disk-standby", {}, "[00]\n[00] UNKNOWN\n", 2, 0},
    {{"standby_set"}, "disk-standby", {"10"}, "OK (10 minutes)\n", 1, 0},
    {{"standby_usage"}, "disk-standby", {"3"}, "", 0, 1},
    {{"speed_read"}, "speed-control", {"v"}, "program_speed=0\nactual_speed=0\nstatus=0\n", 1, 0},
    {{"speed_set"}, "speed-control", {"s", "2000"}, "0 0 0\n", 2, 0},
    {{"clock"}, "clock-read", {}, "Sun ??? 0 00:00:00 2000\n", 1, 0},
    {{"temperature"}, "temperature-read", {}, "0 C  32 F\n", 1, 0},
    {{"byte_command"}, "byte-command", {"9"}, "", 1, 0},
    {{"stop"}, "stop-request", {}, "Still here?\n", 1, 1},
};

enum class failure { no_interface, refusing_driver, no_socket };

struct failure_case : named_case {
    failure kind;
    int error;
};

const failure_case failure_cases[] = {
    {{"no_interface"}, failure::no_interface, ENODEV},
    // A veth pair named egiga0: a driver with no private requests.
    {{"refusing_driver"}, failure::refusing_driver, EOPNOTSUPP},
    // socket() fails and its -1 is used as the handle; only the requests are reported.
    {{"no_socket"}, failure::no_socket, EBADF},
};

class real_kernel : public ::testing::TestWithParam<std::tuple<failure_case, untouched_case>> {
  protected:
    // The words that start a tool in this kind of failure, or a reason to skip.
    static std::string prepare(failure kind, std::vector<std::string> *prefix) {
        switch (kind) {
        case failure::no_interface: {
            struct stat status;
            if (stat("/sys/class/net/egiga0", &status) == 0)
                return "this machine has an interface egiga0";
            return "";
        }
        case failure::refusing_driver: {
            // A network namespace of the run's own, which ends with it: nothing
            // is mounted or left behind. Without root, in a user namespace.
            std::vector<std::string> unshare = {"/usr/bin/env", "unshare", "--net"};
            if (geteuid() != 0)
                unshare.push_back("--map-root-user");
            std::vector<std::string> probe = unshare;
            probe.insert(probe.end(), {"ip", "link", "add", "egiga0", "type", "veth", "peer",
                                       "name", "egiga0-peer"});
            const process_result made = run_process(probe);
            if (made.exit_code != 0)
                return "cannot make a veth pair in a network namespace of its own (unshare, "
                       "iproute2): " +
                       made.err;
            *prefix = unshare;
            prefix->insert(prefix->end(),
                           {"sh", "-c",
                            "ip link add egiga0 type veth peer name egiga0-peer && exec \"$0\" "
                            "\"$@\""});
            return "";
        }
        case failure::no_socket:
            *prefix = {host_tools().helper_dir + "/socket-fails"};
            return "";
        }
        return "unknown failure";
    }
};

TEST_P(real_kernel, every_request_is_reported_and_the_tool_completes) {
    const auto &[environment, c] = GetParam();
    std::vector<std::string> argv;
    const std::string skip = prepare(environment.kind, &argv);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    argv.push_back(tool_path(c.tool));
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const process_result result = run_process(argv);
    EXPECT_EQ(result.out, c.out);
    if (c.exit_code == 1 && c.requests == 0)
        EXPECT_EQ(result.err.rfind("Usage: ", 0), 0u) << result.err;
    else
        EXPECT_EQ(result.err, reports(c.requests, environment.error));
    EXPECT_EQ(result.exit_code, c.exit_code);
}

INSTANTIATE_TEST_SUITE_P(failures, real_kernel,
                         ::testing::Combine(::testing::ValuesIn(failure_cases),
                                            ::testing::ValuesIn(untouched_cases)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

} // namespace
