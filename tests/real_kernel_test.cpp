// The tools on this machine's own kernel, with no simulator in the way.
#include "board_run.h"

#include <sys/stat.h>

using namespace board_test;

namespace {

// One run of a tool and what it must give back; out is compared whole, so a case must spell out
// the zeros and defaults the tool prints when its request fails.
struct untouched_case : named_case {
    std::string tool;
    std::vector<std::string> args;
    std::string out;
    // How many error reports standard error must hold: disk-standby makes two requests when it
    // reports but one when it sets.
    size_t requests;
    int exit_code;
};

// What each tool prints when no request reaches a driver.
const untouched_case untouched_cases[] = {
    {"standby_report", "disk-standby", {}, "[00]\n[00] UNKNOWN\n", 2, 0},
    {"standby_set", "disk-standby", {"10"}, "OK (10 minutes)\n", 1, 0},
    {"speed_read", "speed-control", {"v"}, "program_speed=0\nactual_speed=0\nstatus=0\n", 1, 0},
    {"speed_set", "speed-control", {"s", "2000"}, "0 0 0\n", 2, 0},
    {"clock", "clock-read", {}, "Sun ??? 0 00:00:00 2000\n", 1, 0},
    {"temperature", "temperature-read", {}, "0 C  32 F\n", 1, 0},
    {"byte_command", "byte-command", {"9"}, "", 1, 0},
    {"stop", "stop-request", {}, "Still here?\n", 1, 1},
};

class no_interface : public ::testing::TestWithParam<untouched_case> {};

TEST_P(no_interface, every_request_is_reported_as_no_such_device) {
    if (!tools().emulator.empty())
        GTEST_SKIP() << "the emulator answers private ioctls itself, not the kernel";
    struct stat status;
    // A driver behind a real egiga0 could answer or fail with another error, so the expected text
    // holds only where sysfs has no such interface.
    if (stat("/sys/class/net/egiga0", &status) == 0)
        GTEST_SKIP() << "this machine has an interface egiga0";
    const untouched_case &c = GetParam();
    std::vector<std::string> argv = {tool_path(c.tool)};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const process_result result = run_process(argv);
    EXPECT_EQ(result.out, c.out);
    // The comparison covers all of standard error, so a missing or extra report fails just as a
    // wrong error text does.
    EXPECT_EQ(result.err, reports(c.requests, "No such device"));
    EXPECT_EQ(result.exit_code, c.exit_code);
}

// GoogleTest needs the names from case_name to be unique within the suite and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(tools, no_interface, ::testing::ValuesIn(untouched_cases),
                         case_name);

} // namespace
