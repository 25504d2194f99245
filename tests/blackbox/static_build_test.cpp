// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The static build on an ARMv5TE processor under user-mode emulation, with no
// simulator: nothing can be preloaded into a static program, and qemu-user
// refuses every private request itself, as a board without the driver would.
// What the tools print then, in the words of the libc they carry, and how they
// read their numbers next to that libc's own readers.
#include "board_run.h"
#include "host_numbers.h"
#include "number_texts.h"

#include <cctype>
#include <cerrno>
#include <set>
#include <tuple>

using namespace board_test;

namespace {

// What qemu-user answers to an ioctl it does not know.
constexpr int refused_errno = ENOSYS;

process_result run_static(const std::string &program, const std::vector<std::string> &args,
                          output standard_output = output::captured,
                          const std::string &input = "/dev/null") {
    std::vector<std::string> argv = tools().emulator;
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, {}, standard_output, input);
}

std::string with_path(std::string text, const std::string &path) {
    for (size_t at; (at = text.find("{path}")) != std::string::npos;)
        text.replace(at, 6, path);
    return text;
}

// Registered for the static build alone, run from its folder.
using static_build = board;

const char usage[] = "Usage: {path} [minutes]\n    5 minutes min, 30 minutes max\n";
const char range[] = "Bad speed (1935 .. 30000)\n";
const char help[] = "Usage:\n"
                    " {path}         Show program_speed, actual_speed and status\n"
                    " {path} v       Show program_speed, actual_speed and status\n"
                    " {path} s <n>   Set program_speed (1935 .. 30000)\n"
                    " {path} h       This help\n";

struct run_case : named_case {
    std::string tool;
    std::vector<std::string> args;
    std::string out;
    size_t refused;      // requests made, each refused and reported
    std::string message; // after the reports on standard error; {path} is the tool
    int exit_code;
    bool full_disk; // standard output is /dev/full
};

const run_case run_cases[] = {
    {{"standby_report"}, "disk-standby", {}, "[00]\n[00] UNKNOWN\n", 2, "", 0, false},
    {{"standby_set"}, "disk-standby", {"30"}, "OK (30 minutes)\n", 1, "", 0, false},
    {{"standby_below_range"}, "disk-standby", {"4"}, "", 0, usage, 1, false},
    {{"standby_no_leading_digit"}, "disk-standby", {"+10"}, "", 0, usage, 1, false},
    // musl's atoi wraps this to 5; the tools read it as the nearest limit.
    {{"standby_beyond_32_bits"}, "disk-standby", {"4294967301"}, "", 0, usage, 1, false},
    {{"speed_read"}, "speed-control", {}, "0 0 0\n", 1, "", 0, false},
    {{"speed_labelled"},
     "speed-control",
     {"v"},
     "program_speed=0\nactual_speed=0\nstatus=0\n",
     1,
     "",
     0,
     false},
    {{"speed_set"}, "speed-control", {"s", "1935"}, "0 0 0\n", 2, "", 0, false},
    {{"speed_too_fast"}, "speed-control", {"s", "30001"}, "", 0, range, 1, false},
    {{"speed_help_wins"}, "speed-control", {"vsh", "2000"}, help, 0, "", 0, false},
    {{"clock"}, "clock-read", {}, "Sun ??? 0 00:00:00 2000\n", 1, "", 0, false},
    {{"temperature"}, "temperature-read", {}, "0 C  32 F\n", 1, "", 0, false},
    {{"byte_command"}, "byte-command", {"0x1ff"}, "", 1, "", 0, false},
    {{"stop"}, "stop-request", {}, "Still here?\n", 1, "", 1, false},
    {{"clock_to_full_disk"}, "clock-read", {}, "", 1, "{path}: write error: ", 1, true},
};

class static_run : public static_build, public ::testing::WithParamInterface<run_case> {};

TEST_P(static_run, prints_and_reports_in_its_libc_words) {
    const run_case &c = GetParam();
    const std::string path = tool_path(c.tool);
    const process_result result =
        run_static(path, c.args, c.full_disk ? output::dev_full : output::captured);
    std::string wanted_err = reports(c.refused, refused_errno) + with_path(c.message, path);
    if (c.full_disk)
        wanted_err += libc_error_text(ENOSPC) + "\n";
    EXPECT_EQ(result.out, with_path(c.out, path));
    EXPECT_EQ(result.err, wanted_err);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.signal, 0);
}

INSTANTIATE_TEST_SUITE_P(no_driver, static_run, ::testing::ValuesIn(run_cases), case_name);

constexpr size_t texts_per_tool = 1000;

// C defines atoi only for values an int holds, and musl's wraps beyond them;
// there the tools take the nearest limit.
int32_t board_reading(const std::string &text, int32_t libc_atoi) {
    errno = 0;
    const long long value = strtoll(text.c_str(), nullptr, 10);
    if (errno == 0 && value >= INT32_MIN && value <= INT32_MAX)
        return libc_atoi;
    return host_atoi_narrowed(text.c_str());
}

struct reading_case : named_case {
    std::string tool;
    std::vector<std::string> leading_args;
    unsigned seed;
};

// byte-command's value reaches only the driver, which is not here.
const reading_case reading_cases[] = {
    {{"disk_standby"}, "disk-standby", {}, 11},
    {{"speed_control_set"}, "speed-control", {"s"}, 12},
};

struct wanted_run {
    std::string out;
    std::string err;
    int exit_code;
};

// What the tool must do with a text that the tools read as `value`.
wanted_run wanted_for(const reading_case &c, const std::string &text, int32_t value,
                      const std::string &path) {
    if (c.tool == "disk-standby") {
        const uint32_t minutes = static_cast<uint32_t>(value);
        if (!isdigit(static_cast<unsigned char>(text[0])) || minutes < 5 || minutes > 30)
            return {"", with_path(usage, path), 1};
        return {"OK (" + std::to_string(minutes) + " minutes)\n", reports(1, refused_errno), 0};
    }
    if (value < 1935 || value > 30000)
        return {"", range, 1};
    return {"0 0 0\n", reports(2, refused_errno), 0};
}

class static_reading : public static_build, public ::testing::WithParamInterface<reading_case> {};

// The static build's readers read every text as musl does (as the nearest
// limit where musl's atoi wraps), all in one process; then the table's head
// and the first text of each kind run through the whole tool: by what the
// tool does, how the text starts, whether a reading saturated and whether
// musl's atoi wrapped.
TEST_P(static_reading, agrees_with_its_libc) {
    const reading_case &c = GetParam();
    const std::vector<std::string> texts = generated_number_texts(c.seed, texts_per_tool);
    const std::vector<number_reading> readings = number_readings(tools(), texts, folder_);
    const std::string path = tool_path(c.tool);
    std::vector<std::string> mismatches;
    std::set<std::tuple<int, int, bool, bool>> kinds;
    std::vector<size_t> chosen;
    for (size_t i = 0; i < texts.size(); ++i) {
        const int32_t value = board_reading(texts[i], readings[i].libc.atoi_value);
        if (readings[i].tools.atoi_value != value)
            mismatches.push_back("text \"" + texts[i] + "\": musl's atoi " +
                                 std::to_string(readings[i].libc.atoi_value) + ", wanted " +
                                 std::to_string(value) + ", the tools' reader " +
                                 std::to_string(readings[i].tools.atoi_value));
        const auto kind =
            std::make_tuple(wanted_for(c, texts[i], value, path).exit_code, start_kind(texts[i]),
                            saturated(readings[i].libc), value != readings[i].libc.atoi_value);
        if (kinds.insert(kind).second || i < range_texts().size())
            chosen.push_back(i);
    }
    EXPECT_TRUE(mismatches.empty())
        << mismatches.size() << " of " << texts.size() << " texts differ; the first:\n"
        << (mismatches.empty() ? "" : mismatches.front());

    const auto faults =
        faults_in_parallel(chosen.size(), folder_, [&](const std::string &, size_t n) {
            const size_t i = chosen[n];
            const int32_t value = board_reading(texts[i], readings[i].libc.atoi_value);
            const wanted_run wanted = wanted_for(c, texts[i], value, path);
            std::vector<std::string> args = c.leading_args;
            args.push_back(texts[i]);
            const process_result seen = run_static(path, args);
            if (seen.out == wanted.out && seen.err == wanted.err &&
                seen.exit_code == wanted.exit_code)
                return std::string();
            return "text \"" + texts[i] + "\": musl's atoi " +
                   std::to_string(readings[i].libc.atoi_value) + ", wanted status " +
                   std::to_string(wanted.exit_code) + " out \"" + wanted.out + "\" err \"" +
                   wanted.err + "\", got status " + std::to_string(seen.exit_code) + " out \"" +
                   seen.out + "\" err \"" + seen.err + "\"";
        });
    EXPECT_TRUE(faults.empty()) << faults.size() << " of " << chosen.size()
                                << " whole runs differ; the first:\n"
                                << (faults.empty() ? "" : faults.front());
}

INSTANTIATE_TEST_SUITE_P(number_reading_tools, static_reading, ::testing::ValuesIn(reading_cases),
                         case_name);

} // namespace
