// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-sim's own command line: usage, help, version, options that need a
// tool, its mistakes, its default state file, the request log, and tools
// built for another machine.
#include "board_run.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace board_test;

namespace {

using launcher = board;

// What board-sim says about a command line of its own, whatever the tool.
struct command_line_case : named_case {
    // Follows the program's name as it stands; the state file is given in the environment, so it
    // adds no option of its own.
    std::vector<std::string> args;
    int status;
    // Compared whole, unlike `err`, of which a piece is enough. An empty `err` asks for an empty
    // standard error.
    std::string out;
    std::string err; // a piece of standard error
};

// clang-format off
const command_line_case command_line_cases[] = {
    {"alone",              {},                               125, "",                                  "Usage: board-sim [OPTION]... [TOOL [ARG]...]\n"},
    {"version",            {"--version"},                    0,   "board-sim " BOARD_PROJECT_VERSION "\n", ""},
    {"refuse_needs_a_tool",   {"--refuse", "clock=EIO"},     125, "", "board-sim: --refuse needs a TOOL to run (see --help)\n"},
    {"result_needs_a_tool",   {"--result", "clock=1"},       125, "", "board-sim: --result needs a TOOL to run (see --help)\n"},
    {"reply_needs_a_tool",    {"--reply", "clock=00"},       125, "", "board-sim: --reply needs a TOOL to run (see --help)\n"},
    {"stop_needs_a_tool",     {"--stop", "return"},          125, "", "board-sim: --stop needs a TOOL to run (see --help)\n"},
    {"log_needs_a_tool",      {"--log", "requests.log"},     125, "", "board-sim: --log needs a TOOL to run (see --help)\n"},
    {"emulator_needs_a_tool", {"--emulator", "qemu-arm"},    125, "", "board-sim: --emulator needs a TOOL to run (see --help)\n"},
    {"preload_needs_a_tool",  {"--preload", "lib.so"},       125, "", "board-sim: --preload needs a TOOL to run (see --help)\n"},
    {"first_run_option_named", {"--show", "--log", "x", "--stop", "halt"}, 125, "", "board-sim: --log needs a TOOL"},
};
// clang-format on

class command_line : public board, public ::testing::WithParamInterface<command_line_case> {};

// Starts board-sim directly with nothing but the row's arguments, so that a row such as "alone"
// really has none.
TEST_P(command_line, is_answered) {
    const command_line_case &c = GetParam();
    std::vector<std::string> argv = {tools().sim};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const process_result result = run_process(argv, {"BOARD_SIM_STATE=" + state_});
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(result.out, c.out);
    // Every string contains the empty one, so HasSubstr would pass whatever was printed; the empty
    // case needs its own comparison.
    if (c.err.empty())
        EXPECT_EQ(result.err, "");
    else
        EXPECT_THAT(result.err, ::testing::HasSubstr(c.err));
}

INSTANTIATE_TEST_SUITE_P(board_sim, command_line, ::testing::ValuesIn(command_line_cases),
                         case_name);

// The long option's output is checked for its usage line first. Comparing the two outputs alone
// would also pass if both were empty.
TEST_F(launcher, short_help_option_is_the_help) {
    const process_result help = sim({"--help"});
    const process_result short_help = sim({"-h"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_THAT(help.out, ::testing::HasSubstr("Usage: board-sim"));
    EXPECT_EQ(short_help.exit_code, 0);
    EXPECT_EQ(short_help.out, help.out);
}

// /dev/full accepts the open and fails each write with ENOSPC, so board-sim must notice the failed
// write itself and not exit with 0.
TEST_F(launcher, help_that_cannot_be_written_is_an_error) {
    for (const char *option : {"--help", "--version"}) {
        const process_result result = run_process({tools().sim, option}, {}, output::dev_full);
        EXPECT_EQ(result.exit_code, 125) << option;
        EXPECT_THAT(result.err, ::testing::HasSubstr("board-sim: cannot write the ")) << option;
        EXPECT_THAT(result.err, ::testing::HasSubstr(strerror(ENOSPC))) << option;
    }
}

// The controls, the operation codes and the halt are all documented.
TEST_F(launcher, help_and_manual_document_every_control) {
    const std::string help = sim({"--help"}).out;
    // The manual's source, with its escaped minus signs as they print.
    std::string manual = file_text(BOARD_SOURCE_DIR "/man/board-sim.1");
    // Without the manual's text each word below would be reported as missing; stopping here shows
    // the one cause.
    ASSERT_FALSE(manual.empty());
    // Each pass drops one backslash, turning "\-\-set" into "--set", and the loop ends when none
    // stands before a minus. Without this no long option would be found in the source.
    for (size_t at; (at = manual.find("\\-")) != std::string::npos;)
        manual.erase(at, 1);
    // A control added to board-sim belongs in this list, which is written by hand; help and manual
    // must each contain every word of it.
    for (const char *word : {"--state",
                             "--set",
                             "--reset",
                             "--show",
                             "--refuse",
                             "--result",
                             "--reply",
                             "--stop",
                             "--log",
                             "--emulator",
                             "--preload",
                             "--version",
                             "BOARD_SIM_STATE",
                             "BOARD_SIM_REFUSE",
                             "BOARD_SIM_RESULT",
                             "BOARD_SIM_REPLY",
                             "BOARD_SIM_STOP",
                             "BOARD_SIM_LOG",
                             "SIGKILL",
                             "137"}) {
        EXPECT_NE(help.find(word), std::string::npos) << "help lacks " << word;
        EXPECT_NE(manual.find(word), std::string::npos) << "manual lacks " << word;
    }
    // The operation codes of each kind.
    EXPECT_THAT(help, ::testing::HasSubstr("1 set the timeout, 2 get the\ndisks, 3 get the state"));
    // Matched as printed, like the piece above, whose line break is part of the match: wrapping
    // the help differently fails the test.
    EXPECT_THAT(help, ::testing::HasSubstr("8 set the byte, 0 stop"));
    EXPECT_THAT(manual, ::testing::HasSubstr("set the timeout"));
    EXPECT_THAT(manual, ::testing::HasSubstr("stop command"));
}

TEST_F(launcher, stray_rule_in_the_environment_is_checked_and_named) {
    // /bin/true would exit with 0, so status 125 shows that board-sim stopped at the rule. The
    // message must begin with the variable's name, as the user typed no option to blame.
    const process_result result = run_process({tools().sim, "--state", state_, "/bin/true"},
                                              {"BOARD_SIM_REFUSE=clock=EBOGUS"});
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.err, "board-sim: BOARD_SIM_REFUSE: unknown error 'EBOGUS' (an E... name or a "
                          "number)\n");
}

TEST_F(launcher, default_state_file_is_under_the_xdg_state_folder) {
    // A folder inside the test's own, which keeps the user's real state out of it. Nothing here
    // creates it, so board-sim has to make the missing folders.
    const std::string xdg = folder_ + "/xdg";
    const process_result result = run_process({tools().sim, "--set", "celsius=50"},
                                              {"BOARD_SIM_STATE=", "XDG_STATE_HOME=" + xdg});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    // If the file was not written the stream yields no text, and the check below fails on an empty
    // string.
    std::ifstream file(xdg + "/board-sim/state");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_THAT(text.str(), ::testing::HasSubstr("celsius=50\n"));
}

// A mistake in board-sim's options: one line, status 125, and the tool not run.
struct option_case : named_case {
    // Options alone; the test appends the tool's path after them when `before_a_tool` is set.
    std::vector<std::string> options;
    // A piece of the one line expected, so rows may leave out its beginning or end.
    std::string message;
    // False where the option's value is what is missing: a tool's path placed after `--state`
    // would be taken as that value, and the mistake would be gone.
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

// A real tool follows the bad option, so an option that was wrongly accepted would show up as
// output, a different status or a logged request.
TEST_P(simulator_option, is_refused_with_one_clear_line) {
    const option_case &c = GetParam();
    std::vector<std::string> options = c.options;
    if (c.before_a_tool)
        options.push_back(tool_path("clock-read"));
    const process_result result = sim(options);
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, ::testing::HasSubstr(c.message));
    // Exactly one newline, even for the row with 100000 digits and the one with an escape
    // character: the value is shortened or escaped before it is shown.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(requests().empty()) << "the tool did not run";
}

INSTANTIATE_TEST_SUITE_P(mistakes, simulator_option, ::testing::ValuesIn(option_cases), case_name);

// 127 is the status shells use for a command that is not found; 126, in the cases below, is theirs
// for one that is found but cannot be run.
TEST_F(launcher, missing_tool_is_reported) {
    const process_result result = sim({folder_ + "/no-such-tool"});
    EXPECT_EQ(result.exit_code, 127);
    EXPECT_EQ(result.err,
              "board-sim: cannot run " + folder_ + "/no-such-tool: No such file or directory\n");
}

// --set is kept only when the tool is started.
struct unstartable_case : named_case {
    std::string tool; // under the test's folder
    // Whether the file is created first. This separates a path that does not exist from a file
    // that may not be executed.
    bool make_file;
    int status;
    // The errno whose text must end the message.
    int error;
};

// clang-format off
const unstartable_case unstartable_cases[] = {
    {"missing",        "no-such-tool", false, 127, ENOENT},
    {"not_executable", "plain-file",   true,  126, EACCES},
};
// clang-format on

class unstartable_tool : public board, public ::testing::WithParamInterface<unstartable_case> {};

// Gives a change of state together with a tool that cannot start, then looks for the change.
// Writing the state before the start is known to succeed would leave celsius=99 behind.
TEST_P(unstartable_tool, keeps_no_set) {
    const unstartable_case &c = GetParam();
    const std::string tool = folder_ + "/" + c.tool;
    // A file made by ofstream has no execute permission, which gives EACCES. The temporary stream
    // is closed at the end of the statement, so the text is in place before the run.
    if (c.make_file)
        std::ofstream(tool) << "not a program\n";
    const process_result result = sim({"--set", "celsius=99", tool});
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(result.err, "board-sim: cannot run " + tool + ": " + strerror(c.error) + "\n");
    // Empty text, not merely text without celsius=99: not even the default values may have been
    // written.
    EXPECT_EQ(state_text(), "") << "no state was written";
}

INSTANTIATE_TEST_SUITE_P(tools, unstartable_tool, ::testing::ValuesIn(unstartable_cases),
                         case_name);

// A request log that cannot take lines stops the run before the tool starts.
struct log_case : named_case {
    std::string log; // under the test's folder when it does not begin with '/'
    // Holds one "%s" for the log's path, which is known only once the test has its folder.
    std::string says;
};

// clang-format off
const log_case log_cases[] = {
    {"missing_folder", "none/requests.log", std::string("cannot open the request log ") + "%s: " + strerror(ENOENT)},
    {"folder",         ".",                 std::string("cannot open the request log ") + "%s: " + strerror(EISDIR)},
    {"full_device",    "/dev/full",         "cannot log to %s: not a regular file"},
};
// clang-format on

class request_log : public board, public ::testing::WithParamInterface<log_case> {};

TEST_P(request_log, that_cannot_be_written_is_an_error_before_the_run) {
    const log_case &c = GetParam();
    // The row "." becomes the test's folder itself, which exists but cannot be opened for writing
    // as a file.
    const std::string log = c.log[0] == '/' ? c.log : folder_ + "/" + c.log;
    const process_result result = run_on_board(tools(), state_, log, "temperature-read", {});
    std::string says = c.says;
    // Every row needs its "%s": were it not found, replace would throw and end the test.
    says.replace(says.find("%s"), 2, log);
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.out, "") << "the tool did not run";
    EXPECT_EQ(result.err, "board-sim: " + says + "\n");
    // Together with the empty output this shows that the log is checked before the tool starts,
    // not at its first request.
    EXPECT_EQ(state_text(), "") << "no request was served";
}

INSTANTIATE_TEST_SUITE_P(logs, request_log, ::testing::ValuesIn(log_cases), case_name);

// board-sim refuses /dev/full before the run, as the "full_device" row shows. With the driver run
// alone and set up through the environment, the tool starts and the failure comes at the first log
// line.
TEST_F(launcher, log_write_that_fails_while_serving_stops_the_tool) {
    const process_result result = run_driver_alone(
        tools(), {"BOARD_SIM_STATE=" + state_, "BOARD_SIM_LOG=/dev/full"}, "temperature-read", {});
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.out, "") << "the tool never saw the reply";
    EXPECT_EQ(result.err, "board-sim: cannot write the request log /dev/full: " +
                              libc_error_text(ENOSPC) + "\n");
    // The order matters: a request is logged before its effect is kept, so the state never holds a
    // change that the log lacks.
    EXPECT_EQ(state_text(), "") << "the unlogged request changed nothing";
}

// A tool and a simulator built for different machines are refused before
// anything runs: otherwise the tool would run on no board at all.
enum class build { host, board };

// A tool, a preload library and an emulator or none, each picked separately, so that a row can
// combine parts of two builds that do not belong together.
struct machine_case : named_case {
    build tool;
    build preload;
    // Whether the tool is started through the board build's emulator, whichever build the tool
    // itself is from.
    bool emulated;
    // Bytes of the ELF header changed in a copy of the tool, for machines
    // that no compiler here builds for.
    std::vector<std::pair<size_t, char>> header;
    // A piece of the message. The test checks separately that the line starts with the tool's
    // path.
    std::string says;
};

// Checked once, from the host build.
// clang-format off
const machine_case machine_cases[] = {
    {{"board_tool_without_its_preload", host_target},   build::board, build::host,  true,  {}, "but the library"},
    {{"host_tool_with_the_board_preload", host_target}, build::host,  build::board, false, {}, "but the library"},
    {{"host_tool_under_the_emulator", host_target},     build::host,  build::host,  true,  {}, "runs 32-bit little-endian ARM programs"},
    // The same machine number, in another byte order or word size.
    {{"big_endian_board_tool", host_target},            build::board, build::board, true,  {{5, 2}, {18, 0}, {19, 40}}, " is built for 32-bit big-endian ARM but the library"},
    {{"32_bit_host_tool", host_target},                 build::host,  build::host,  false, {{4, 1}}, " is built for 32-bit little-endian"},
};
// clang-format on

// The rows that need the board's build where it is made: a build without it
// (the sanitizers') has them not at all, and the default one, when it is not
// made, has the test armel/not-built that says why.
std::vector<machine_case> machine_cases_here() {
    // A row needs the board's build if its tool, its preload or its emulator comes from there.
    // Without that build one row is left, "32_bit_host_tool", which takes both parts from the host
    // and uses no emulator.
    std::vector<machine_case> here;
    for (const machine_case &c : cases_here(machine_cases))
        if (board_tools() != nullptr ||
            (c.tool == build::host && c.preload == build::host && !c.emulated))
            here.push_back(c);
    return here;
}

class machine_check : public board, public ::testing::WithParamInterface<machine_case> {};

TEST_P(machine_check, refuses_a_mismatch_with_one_line) {
    const machine_case &c = GetParam();
    // Dereferences board_tools() with no check. That holds because machine_cases_here has already
    // dropped the rows that would reach it without a board build; a new row must be covered by the
    // same condition.
    const auto build_of = [](build b) -> const target & {
        return b == build::host ? host_tools() : *board_tools();
    };
    const target &tool_build = build_of(c.tool);
    // A copy, so the mismatch stays within this test and the shared description of the build is
    // not changed.
    target mixed = tool_build;
    mixed.preload = build_of(c.preload).preload;
    // An empty list starts the tool directly. board_tools() is again used only for rows that were
    // kept because it exists.
    mixed.emulator = c.emulated ? board_tools()->emulator : std::vector<std::string>{};
    std::string tool = tool_path(tool_build, "clock-read");
    if (!c.header.empty()) {
        const std::string copy = folder_ + "/clock-read";
        // The header is changed in a copy in the test's folder; the built tool is shared with
        // other tests and must stay as it is.
        std::filesystem::copy_file(tool, copy);
        // Opened for reading as well as writing because `out` alone would truncate the file,
        // leaving nothing but the changed bytes.
        std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
        // In an ELF header byte 4 is the word size, 1 for 32 bits, and byte 5 the byte order, 2
        // for big-endian. Bytes 18 and 19 are the machine number: ARM's 40 is written as 0, 40
        // once the order is big-endian, which is why that row changes all three.
        for (const auto &[offset, value] : c.header) {
            file.seekp(static_cast<std::streamoff>(offset));
            file.put(value);
        }
        // Flushes the changes; board-sim would otherwise read the header as it was.
        file.close();
        tool = copy;
    }
    // `tool` is a full path here, either the built file or the altered copy, and the message must
    // begin with that same path.
    const process_result result = run_on_board(mixed, state_, log_, tool, {});
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, ::testing::StartsWith("board-sim: " + tool));
    EXPECT_THAT(result.err, ::testing::HasSubstr(c.says));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // An empty log beside the empty output: the refusal came before the tool could make a request.
    EXPECT_TRUE(requests().empty());
}

INSTANTIATE_TEST_SUITE_P(builds, machine_check, ::testing::ValuesIn(machine_cases_here()),
                         case_name);
// Rows are meant for the host build, so in another build the list can be empty. googletest reports
// a parameterized suite without instances as a failure unless it is allowed here.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(machine_check);

} // namespace
