// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-vm as its users meet it: the shell is a run like any other, standard
// streams pass through as the board writes them, a terminal stays a
// terminal, and mistakes are found before the board boots, in board-sim's
// words.
#include "board_run.h"
#include "emulated_board.h"
#include "terminal.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace board_test;

namespace {

using board_vm = board_vm_run;

// A shell that board-vm opens, here with its script on standard input: the
// options of a run apply to it, its state is loaded before and kept after,
// and its status is board-vm's, or 120 when the board stopped (the shell
// outlives the tool that the stop ended, long enough to say so).
struct shell_case : named_case {
    std::vector<std::string> before; // state options that set the board up first
    std::vector<std::string> options;
    std::string script;
    std::string out;
    int err_ioctl;   // the errno of the one channel report, or 0 for none
    std::string err; // else standard error
    int status;
    std::string kept; // a line of the state file afterwards
};

// clang-format off
const shell_case shell_cases[] = {
    {{"refuse_applies"},   {}, {"--refuse", "temperature=EIO"}, "temperature-read\n",                  "0 C  32 F\n",               EIO, "",    0,   ""},
    {{"user_is_1000"},     {}, {"--user"},                      "id -u; id -g\n",                      "1000\n1000\n",              0, "",      0,   ""},
    {{"stop_mode_return"}, {}, {"--stop", "return"},            "cat /sys/kernel/debug/egiga0/stop\n", "return\n",                  0, "",      0,   ""},
    {{"no_driver"},        {}, {"--no-driver"},                 "clock-read\n",                        "Sun ??? 0 00:00:00 2000\n", ENODEV, "", 0,   ""},
    {{"state_is_loaded"},  {"--set", "celsius=50"}, {},         "temperature-read\n",                  "50 C  122 F\n",             0, "",      0,   "celsius=50\n"},
    {{"state_is_kept"},    {}, {},                              "disk-standby 12\n",                   "OK (12 minutes)\n",         0, "",      0,   "standby_timeout=12\n"},
    {{"status_is_its"},    {}, {},                              "exit 3\n",                            "",                          0, "",      3,   ""},
    {{"stop_stops"},       {}, {},                              "stop-request\n",                      "",                          0, "Killed\n",      120, ""},
    {{"input_ends"},       {}, {},                              "",                                    "",                          0, "",      0,   ""},
};
// clang-format on

class shell : public board_vm, public ::testing::WithParamInterface<shell_case> {};

TEST_P(shell, is_a_run_like_any_other) {
    const shell_case &c = GetParam();
    if (!c.before.empty()) {
        ASSERT_EQ(vm(c.before).exit_code, 0);
    }
    const process_result result = vm(c.options, with_input(c.script));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err_ioctl != 0 ? reports(1, c.err_ioctl) : c.err);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_THAT(state_text(), ::testing::HasSubstr(c.kept));
}

INSTANTIATE_TEST_SUITE_P(board_vm, shell, ::testing::ValuesIn(shell_cases), case_name);

TEST_F(board_vm, shell_logs_its_requests) {
    const process_result result = vm({"--log", log_}, with_input("temperature-read\n"));
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const auto logged = requests();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].number, 0x89F5u);
}

TEST_F(board_vm, tool_reads_piped_input) {
    const process_result result = vm({"sh", "-c", "cat"}, with_input("x"));
    EXPECT_EQ(result.out, "x");
    EXPECT_EQ(result.exit_code, 0);
}

// Where standard output and error are one file, the tool writes both into
// one stream, and its order is its own: the refusal is reported before the
// tool prints its line.
TEST_F(board_vm, one_file_keeps_the_tool_s_order) {
    process_setup setup;
    setup.errors_into_output = true;
    const process_result result = vm({"--user", "disk-standby", "12"}, setup);
    EXPECT_EQ(result.out, reports(1, EPERM) + "OK (12 minutes)\n");
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(board_vm, output_comes_as_the_board_writes_it) {
    std::vector<std::pair<double, std::string>> chunks;
    process_setup setup;
    setup.errors_into_output = true;
    setup.timed_output = &chunks;
    const process_result result = vm({"sh", "-c", "echo a >&2; sleep 2; echo b"}, setup);
    EXPECT_EQ(result.out, "a\nb\n");
    ASSERT_EQ(chunks.size(), 2u) << result.out;
    EXPECT_GE(chunks[1].first - chunks[0].first, 1.5) << "a came with b, not before it";
}

TEST_F(board_vm, time_limit_ends_the_run) {
    const process_result result = vm({"--time-limit", "2", "sh", "-c", "sleep 30; echo late"});
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "board-vm: sh was ended after 2 seconds (--time-limit)\n");
    EXPECT_EQ(result.exit_code, 124);
}

// Without --time-limit a run takes as long as it takes, on a board of its own.
TEST_F(board_vm, run_has_no_time_limit_of_its_own) {
    process_setup setup = with_input("sleep 65; echo done\n");
    setup.environment = {"BOARD_VM_SERVER="};
    const process_result result = vm({"--image", tools().vm_image}, setup);
    EXPECT_EQ(result.out, "done\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
}

// A processor that halts says nothing more, and this machine cannot power
// off by itself (sysrq's power-off is a halt here): the driver tells the
// power controller, and board-vm ends the run rather than wait for ever.
TEST_F(board_vm, board_that_halts_ends_the_run) {
    process_setup setup;
    setup.environment = {"BOARD_VM_SERVER="};
    const process_result result = vm({"--image", tools().vm_image, "sh", "-c",
                                      "echo o >/proc/sysrq-trigger; sleep 60; echo late"},
                                     setup);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "board-vm: the board halted during the run; its power is cut\n");
    EXPECT_EQ(result.exit_code, 125);
}

// A board that does not come up is given up, and qemu's complaints are
// quoted, to a bound, without its notes on what it does. QEMU in `script`,
// run as qemu-system-arm, is the real one.
struct boot_failure_case : named_case {
    std::string script;
    std::string err_starts; // board-vm's message begins so
    size_t err_most;        // and is no longer
    double seconds_least;   // the wait before board-vm gives up
};

// clang-format off
const boot_failure_case boot_failure_cases[] = {
    // Its processor never starts (-S), as a board too slow to boot.
    {{"not_up_within_the_boot_limit"}, "exec QEMU -S \"$@\"",
     "board-vm: the board did not come up (see --console)\n", 54, 3},
    {{"qemu_says_too_much"}, "yes 'qemu-system-arm: out of luck' | head -c 1000000 >&2; exit 1",
     "board-vm: qemu-system-arm ended before the board was up:\nqemu-system-arm: out of luck\n",
     16384 + 100, 0},
};
// clang-format on

class boot_failure : public board_vm, public ::testing::WithParamInterface<boot_failure_case> {};

TEST_P(boot_failure, is_given_up_and_said) {
    const boot_failure_case &c = GetParam();
    std::string qemu;
    std::istringstream path(getenv("PATH"));
    for (std::string folder; qemu.empty() && std::getline(path, folder, ':');)
        if (access((folder + "/qemu-system-arm").c_str(), X_OK) == 0)
            qemu = folder + "/qemu-system-arm";
    ASSERT_FALSE(qemu.empty());
    const std::string stand_in = folder_ + "/qemu";
    ASSERT_EQ(mkdir(stand_in.c_str(), 0700), 0);
    std::string script = c.script;
    if (const size_t at = script.find("QEMU"); at != std::string::npos)
        script.replace(at, 4, qemu);
    std::ofstream(stand_in + "/qemu-system-arm") << "#!/bin/sh\n" << script << "\n";
    ASSERT_EQ(chmod((stand_in + "/qemu-system-arm").c_str(), 0700), 0);
    process_setup setup;
    setup.environment = {"BOARD_VM_SERVER=", "PATH=" + stand_in + ":" + getenv("PATH")};
    const auto start = std::chrono::steady_clock::now();
    const process_result result =
        vm({"--image", tools().vm_image, "--boot-limit", "3", "clock-read"}, setup);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, ::testing::StartsWith(c.err_starts));
    EXPECT_LE(result.err.size(), c.err_most);
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_GE(took.count(), c.seconds_least);
    EXPECT_LT(took.count(), 60) << "the board was waited for longer than its limit";
}

INSTANTIATE_TEST_SUITE_P(board_vm, boot_failure, ::testing::ValuesIn(boot_failure_cases),
                         case_name);

// board-vm's own files, the console, the Debian board's disk and a
// server's socket, are never another user's link or file in a shared
// folder, nor, for the socket, on a link or in a folder that is not this
// user's or root's, where its clients refuse it. %S is the shared folder,
// %P a private one that a planted link leads to, %I the image, %D a Debian
// board's image of empty parts: what is refused is refused before it boots.
struct unshared_case : named_case {
    bool link;         // a link of another user's at %S/ENTRY to %P, else a file
    std::string entry; // what is planted in %S
    std::vector<std::string> args;
    std::string says; // after "board-vm: "
};

// clang-format off
const unshared_case unshared_cases[] = {
    {{"console_link"}, true, "console", {"--image", "%I", "--console", "%S/console", "clock-read"},
     "the console %S/console is a symbolic link of user 65534 in the shared folder %S; it is not followed"},
    {{"console_file"}, false, "console", {"--image", "%I", "--console", "%S/console", "clock-read"},
     "the console %S/console belongs to user 65534, in the shared folder %S; it is left as it is"},
    {{"disk_link"}, true, "disk", {"--debian", "--image", "%D", "--disk", "%S/disk", "clock-read"},
     "the disk %S/disk is a symbolic link of user 65534 in the shared folder %S; it is not followed"},
    {{"disk_file"}, false, "disk", {"--debian", "--image", "%D", "--disk", "%S/disk", "clock-read"},
     "the disk %S/disk belongs to user 65534, in the shared folder %S; it is left as it is"},
    {{"socket_through_a_link"}, true, "folder", {"--image", "%I", "--serve", "%S/folder/board.sock"},
     "the board-vm server's socket %S/folder/board.sock leads through %S/folder, a symbolic link "
     "of user 65534, not of you or root; it is not followed"},
};
// clang-format on

class unshared : public board_vm, public ::testing::WithParamInterface<unshared_case> {};

TEST_P(unshared, file_of_another_user_is_not_used) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a link or a file to another user needs root";
    const unshared_case &c = GetParam();
    constexpr uid_t other_user = 65534;
    const std::string shared = folder_ + "/shared", own = folder_ + "/own",
                      debian = folder_ + "/debian";
    for (const std::string &made : {shared, own, debian})
        ASSERT_EQ(mkdir(made.c_str(), 0700), 0) << made;
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    for (const char *part :
         {"zImage", "versatile-pb.dtb", "debian.img", "debian-saved.img", "debian-saved.state"})
        std::ofstream(debian + "/" + part);
    const std::string planted = shared + "/" + c.entry;
    if (c.link) {
        ASSERT_EQ(
            symlink((c.entry == "folder" ? own : own + "/" + c.entry).c_str(), planted.c_str()), 0);
        ASSERT_EQ(lchown(planted.c_str(), other_user, other_user), 0);
    } else {
        std::ofstream(planted) << "theirs\n";
        ASSERT_EQ(chown(planted.c_str(), other_user, other_user), 0);
    }
    const auto with_folders = [&](std::string text) {
        for (const auto &[mark, folder] :
             {std::pair{"%S", shared}, std::pair{"%P", own}, std::pair{"%I", tools().vm_image},
              std::pair{"%D", debian}})
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, 2, folder);
        return text;
    };
    // The state in the environment: a server takes no --state.
    std::vector<std::string> args = {tools().sim};
    for (const std::string &arg : c.args)
        args.push_back(with_folders(arg));
    process_setup setup;
    setup.environment = {"BOARD_VM_SERVER=", "BOARD_VM_STATE=" + state_};
    setup.time_limit = 60;
    const process_result result = run_process(args, setup);
    EXPECT_EQ(result.err, "board-vm: " + with_folders(c.says) + "\n");
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_TRUE(std::filesystem::is_empty(own)) << "something was made through the link";
    if (!c.link) {
        EXPECT_EQ(file_text(planted), "theirs\n");
    }
}

INSTANTIATE_TEST_SUITE_P(board_vm, unshared, ::testing::ValuesIn(unshared_cases), case_name);

TEST_F(board_vm, terminal_follows_this_one_and_shows_no_noise) {
    const terminal_result result =
        run_on_terminal({tools().sim, "--state", state_},
                        {"BOARD_VM_SERVER=" + tools().vm_server, "TERM=xterm"}, 40, 132,
                        {{"# ", "stty size\r", 0, 0},
                         {"40 132", "", 30, 100},
                         {"# ", "stty size\r", 0, 0},
                         {"30 100", "exit 4\r", 0, 0}});
    EXPECT_FALSE(result.timed_out) << result.screen;
    EXPECT_EQ(result.exit_code, 4) << result.screen;
    EXPECT_THAT(result.screen, ::testing::HasSubstr("/tools/"));
    EXPECT_THAT(result.screen, ::testing::HasSubstr("'exit' leaves the board"));
    EXPECT_THAT(result.screen, ::testing::Not(::testing::HasSubstr("vpb_sic")));
    EXPECT_THAT(result.screen, ::testing::Not(::testing::HasSubstr("Restarting")));
}

// A tool that never started changes nothing, as on board-sim.
TEST_F(board_vm, mistyped_tool_is_named_in_its_words) {
    const process_result result = vm({"--set", "celsius=99", "clock_read"});
    EXPECT_EQ(result.err, "board-vm: cannot run clock_read: No such file or directory\n");
    EXPECT_EQ(result.exit_code, 127);
    EXPECT_EQ(state_text(), "") << "no --set was kept";
}

TEST_F(board_vm, quit_needs_a_server) {
    process_setup setup;
    setup.environment = {"BOARD_VM_SERVER="};
    const process_result result = vm({"--quit"}, setup);
    EXPECT_EQ(result.err,
              "board-vm: --quit needs a server to end: --server SOCKET or $BOARD_VM_SERVER\n");
    EXPECT_EQ(result.exit_code, 125);
}

TEST_F(board_vm, help_and_version_are_answered) {
    const process_result help = vm({"-h"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_THAT(help.out, ::testing::StartsWith("Usage: board-vm"));
    EXPECT_EQ(vm({"--help"}).out, help.out);
    const process_result version = vm({"--version"});
    EXPECT_EQ(version.out, "board-vm " BOARD_PROJECT_VERSION "\n");
    EXPECT_EQ(version.exit_code, 0);
}

// Both launchers check their options with the same code, in the same words
// with their own names, before anything else: board-vm before it looks for
// its board at all.
struct mistake_case : named_case {
    std::vector<std::string> args;
    std::string says; // after "NAME: "
};

// clang-format off
const mistake_case mistake_cases[] = {
    {{"unknown_key"},    {"--set", "fan=1", "clock-read"},            "--set fan=1: unknown key 'fan'"},
    {{"unknown_errno"},  {"--refuse", "temperature=EFOO", "clock-read"}, "--refuse: unknown error 'EFOO' (an E... name or a number)"},
    {{"empty_state"},    {"--state", "", "clock-read"},               "option '--state' needs a value, not an empty one"},
    {{"unknown_option"}, {"--frobnicate", "clock-read"},              "unknown option '--frobnicate' (see --help)"},
    {{"missing_value"},  {"--set"},                                   "option '--set' needs a value (see --help)"},
    {{"bad_stop_mode"},  {"--stop", "maybe", "clock-read"},           "--stop: stop mode 'maybe' is neither 'halt' nor 'return'"},
    {{"bad_rule"},       {"--reply", "clock=xyz0", "clock-read"},     "--reply: reply 'xyz0' is not hex"},
    {{"rules_together"}, {"--refuse", "clock=EIO,clock=EIO,clock=EIO,clock=EIO,clock=EIO,clock=EIO,clock=EIO,clock=EIO,clock=EIO",
                          "--reply", "clock=00,clock=00,clock=00,clock=00,clock=00,clock=00,clock=00,clock=00", "clock-read"},
                                                                      "--refuse, --result and --reply: more than 16 rules"},
};
// clang-format on

class launcher_mistake : public board_vm, public ::testing::WithParamInterface<mistake_case> {};

TEST_P(launcher_mistake, is_said_alike_before_anything_runs) {
    const mistake_case &c = GetParam();
    const std::string nowhere = folder_ + "/no-image";
    std::vector<std::string> vm_args = {tools().sim, "--image", nowhere};
    vm_args.insert(vm_args.end(), c.args.begin(), c.args.end());
    process_setup setup;
    setup.environment = {"BOARD_VM_SERVER=", "BOARD_VM_STATE=" + state_};
    const process_result on_vm = run_process(vm_args, setup);
    EXPECT_EQ(on_vm.err, "board-vm: " + c.says + "\n");
    EXPECT_EQ(on_vm.exit_code, 125);
    std::vector<std::string> sim_args = {host_tools().sim};
    sim_args.insert(sim_args.end(), c.args.begin(), c.args.end());
    setup.environment = {"BOARD_SIM_STATE=" + state_};
    const process_result on_sim = run_process(sim_args, setup);
    EXPECT_EQ(on_sim.err, "board-sim: " + c.says + "\n");
    EXPECT_EQ(on_sim.exit_code, 125);
    EXPECT_EQ(state_text(), "") << "nothing was changed";
}

INSTANTIATE_TEST_SUITE_P(board_vm, launcher_mistake, ::testing::ValuesIn(mistake_cases), case_name);

// board-vm's own options (the Debian board's most), checked before anything
// boots; NOWHERE is a folder with no image.
// clang-format off
const mistake_case debian_mistake_cases[] = {
    {{"time_in_words"},       {"--time-limit", "2s", "clock-read"},
     "--time-limit '2s' is not a number of seconds from 1 to 999999"},
    {{"no_silence"},          {"--silence-limit", "0", "clock-read"},
     "--silence-limit '0' is not a number of seconds from 1 to 9999"},
    {{"silence_in_words"},    {"--silence-limit", "1m", "clock-read"},
     "--silence-limit '1m' is not a number of seconds from 1 to 9999"},
    {{"no_boot_limit"},       {"--boot-limit", "0", "clock-read"},
     "--boot-limit '0' is not a number of seconds from 1 to 9999"},
    {{"boot_limit_too_long"}, {"--boot-limit", "10000", "clock-read"},
     "--boot-limit '10000' is not a number of seconds from 1 to 9999"},
    {{"disk_without_debian"}, {"--disk", "board.img", "clock-read"},
     "--disk is the Debian board's disk: it needs --debian"},
    {{"boot_without_debian"}, {"--boot", "clock-read"},
     "--boot boots the Debian board: it needs --debian"},
    {{"debian_serves_not"},   {"--debian", "--serve", "board.sock"},
     "--debian gives each run a board of its own: it takes no --serve, --server or --quit"},
    {{"debian_on_a_server"},  {"--debian", "--server", "board.sock", "clock-read"},
     "--debian gives each run a board of its own: it takes no --serve, --server or --quit"},
    {{"debian_has_no_image"},  {"--debian", "clock-read"},
     "no NOWHERE/zImage (the Debian board is made in a build tree whose tests are configured; "
     "see --image)"},
    // The longest values and the most rules, of the longest text each: more
    // than the kernel's command line holds.
    {{"state_too_long"}, [] {
         std::vector<std::string> args = {"--debian", "--stop", "return"};
         for (const char *set : {"standby_timeout=4294967295", "disk_mask=4294967295",
                                 "standby_state=4294967295", "program_speed=-2147483648",
                                 "actual_speed=-2147483648", "status=-2147483648",
                                 "served_requests=4294967295"})
             args.insert(args.end(), {"--set", set});
         for (int rule = 0; rule < 16; ++rule)
             args.insert(args.end(), {"--reply", "standby:" + std::to_string(4294967280u + rule) +
                                                     "=000102030405060708090a0b"});
         args.push_back("clock-read");
         return args;
     }(),
     "the state and rules take 967 characters of the Debian board's kernel command line, which "
     "has room for 959"},
};
// clang-format on

class debian_mistake : public board_vm, public ::testing::WithParamInterface<mistake_case> {};

TEST_P(debian_mistake, is_said_before_anything_boots) {
    const mistake_case &c = GetParam();
    const std::string nowhere = folder_ + "/no-image";
    std::vector<std::string> args = {tools().sim, "--image", nowhere};
    args.insert(args.end(), c.args.begin(), c.args.end());
    process_setup setup;
    setup.environment = {"BOARD_VM_SERVER=", "BOARD_VM_STATE=" + state_};
    const process_result result = run_process(args, setup);
    std::string says = c.says;
    if (const size_t at = says.find("NOWHERE"); at != std::string::npos)
        says.replace(at, 7, nowhere);
    EXPECT_EQ(result.err, "board-vm: " + says + "\n");
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(state_text(), "") << "nothing was changed";
}

INSTANTIATE_TEST_SUITE_P(board_vm, debian_mistake, ::testing::ValuesIn(debian_mistake_cases),
                         case_name);

} // namespace
