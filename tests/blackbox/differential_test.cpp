// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The host build and the board's build read command-line numbers alike, and
// both as the board's own libc does (its atoi and strtoul, run under
// emulation). The tools' readers, as the board's build and the host build
// compile them, read every generated text in one process each, beside the
// board libc's own readers; a few dozen of the texts then run through the
// whole tools of both builds, whose requests, output and exit status must
// follow from the board libc's reading.
#include "board_run.h"
#include "number_texts.h"

#include <cctype>
#include <set>
#include <tuple>

using namespace board_test;

namespace {

constexpr size_t texts_per_tool = 2000;

struct tool_case : named_case {
    std::string tool;
    std::vector<std::string> leading_args;
    unsigned seed; // of the tool's texts
};

const tool_case tool_cases[] = {
    {{"disk_standby"}, "disk-standby", {}, 1},
    {{"speed_control_set"}, "speed-control", {"s"}, 2},
    {{"byte_command"}, "byte-command", {}, 3},
};

std::string describe(const libc_reading &reading) {
    return "atoi " + std::to_string(reading.atoi_value) + ", strtoul " +
           std::to_string(reading.strtoul_value);
}

bool same(const libc_reading &a, const libc_reading &b) {
    return a.atoi_value == b.atoi_value && a.strtoul_value == b.strtoul_value;
}

// Registered for each of the board's glibc builds under qemu-user, from its
// folder.
using number_readers = board;

TEST_F(number_readers, read_as_the_board_libc_does) {
    std::vector<std::string> texts;
    for (const tool_case &c : tool_cases) {
        const std::vector<std::string> more = generated_number_texts(c.seed, texts_per_tool);
        texts.insert(texts.end(), more.begin(), more.end());
    }
    const std::vector<number_reading> board_build = number_readings(tools(), texts, folder_);
    const std::vector<number_reading> host = number_readings(host_tools(), texts, folder_);
    std::vector<std::string> mismatches;
    for (size_t i = 0; i < texts.size(); ++i) {
        const libc_reading &libc = board_build[i].libc;
        if (!same(board_build[i].tools, libc) || !same(host[i].tools, libc))
            mismatches.push_back("text \"" + texts[i] + "\": board libc reads " + describe(libc) +
                                 "\n  board build's readers " + describe(board_build[i].tools) +
                                 "\n  host build's readers  " + describe(host[i].tools));
    }
    EXPECT_TRUE(mismatches.empty())
        << mismatches.size() << " of " << texts.size() << " texts differ; the first:\n"
        << (mismatches.empty() ? "" : mismatches.front());
}

struct observed {
    std::string out;
    std::string err;
    int exit_code;
    std::vector<std::string> records;
};

observed observe(const target &t, const std::string &folder, const std::string &tool,
                 const std::vector<std::string> &args) {
    const std::string state = folder + "/state";
    const std::string log = folder + "/log";
    unlink(state.c_str());
    unlink(log.c_str());
    process_result result = run_on_board(t, state, log, tool, args);
    // The usage message names the tool as invoked, which differs by build.
    const std::string path = tool_path(t, tool);
    for (size_t at; (at = result.err.find(path)) != std::string::npos;)
        result.err.replace(at, path.size(), tool);
    observed seen{result.out, result.err, result.exit_code, {}};
    for (const logged_request &request : read_requests(log))
        seen.records.push_back(request.in);
    return seen;
}

// Whether the tool's range holds the value that the board's libc reads.
bool in_range(const std::string &tool, const libc_reading &libc) {
    if (tool == "disk-standby")
        return static_cast<uint32_t>(libc.atoi_value) >= 5 &&
               static_cast<uint32_t>(libc.atoi_value) <= 30;
    if (tool == "speed-control")
        return libc.atoi_value >= 1935 && libc.atoi_value <= 30000;
    return true;
}

// What the tool must do with a text, given what the board's libc reads it as.
observed expected(const std::string &tool, const std::string &text, const libc_reading &libc) {
    if (tool == "disk-standby") {
        const uint32_t minutes = static_cast<uint32_t>(libc.atoi_value);
        if (!isdigit(static_cast<unsigned char>(text[0])) || !in_range(tool, libc))
            return {
                "", "Usage: disk-standby [minutes]\n    5 minutes min, 30 minutes max\n", 1, {}};
        return {
            "OK (" + std::to_string(minutes) + " minutes)\n", "", 0, {standby_record(1, minutes)}};
    }
    if (tool == "speed-control") {
        const int32_t speed = libc.atoi_value;
        if (!in_range(tool, libc))
            return {"", "Bad speed (1935 .. 30000)\n", 1, {}};
        return {std::to_string(speed) + " 2950 0\n", "", 0, {set_speed(speed), get_speed}};
    }
    return {"", "", 0, {"08010100" + hex_le32(libc.strtoul_value & 0xFF)}};
}

std::string describe(const observed &seen) {
    std::string text = "status " + std::to_string(seen.exit_code) + ", out \"" + seen.out +
                       "\", err \"" + seen.err + "\", records";
    for (const std::string &record : seen.records)
        text += " " + record;
    return text;
}

bool same(const observed &a, const observed &b) {
    return a.out == b.out && a.err == b.err && a.exit_code == b.exit_code && a.records == b.records;
}

// The texts that run through the whole tools: the table's head, where the
// tools' ranges end, then the first text of each kind the table holds: by
// whether the tool takes it, whether its range holds the reading, whether the
// other reader would have the tool do otherwise, how it starts and whether a
// reading saturated.
std::vector<size_t> whole_run_texts(const std::string &tool, const std::vector<std::string> &texts,
                                    const std::vector<libc_reading> &libc) {
    const size_t head = range_texts().size();
    std::set<std::tuple<bool, bool, bool, int, bool>> kinds;
    std::vector<size_t> chosen;
    for (size_t i = 0; i < texts.size(); ++i) {
        const observed wanted = expected(tool, texts[i], libc[i]);
        const libc_reading swapped = {static_cast<int32_t>(libc[i].strtoul_value),
                                      static_cast<uint32_t>(libc[i].atoi_value)};
        const auto kind = std::make_tuple(wanted.exit_code == 0, in_range(tool, libc[i]),
                                          same(wanted, expected(tool, texts[i], swapped)),
                                          start_kind(texts[i]), saturated(libc[i]));
        if (kinds.insert(kind).second || i < head)
            chosen.push_back(i);
    }
    return chosen;
}

class whole_tools : public board, public ::testing::WithParamInterface<tool_case> {};

TEST_P(whole_tools, follow_the_board_libc) {
    const tool_case &c = GetParam();
    const std::vector<std::string> texts = generated_number_texts(c.seed, texts_per_tool);
    const std::vector<libc_reading> libc = libc_readings(texts, folder_);
    const std::vector<size_t> chosen = whole_run_texts(c.tool, texts, libc);

    const auto mismatches =
        faults_in_parallel(chosen.size(), folder_, [&](const std::string &folder, size_t n) {
            const size_t i = chosen[n];
            std::vector<std::string> args = c.leading_args;
            args.push_back(texts[i]);
            const observed host = observe(host_tools(), folder, c.tool, args);
            const observed board_build = observe(tools(), folder, c.tool, args);
            const observed wanted = expected(c.tool, texts[i], libc[i]);
            if (same(host, wanted) && same(board_build, wanted))
                return std::string();
            return "text \"" + texts[i] + "\": board libc reads " + describe(libc[i]) +
                   "\n  wanted " + describe(wanted) + "\n  host   " + describe(host) +
                   "\n  board  " + describe(board_build);
        });
    EXPECT_TRUE(mismatches.empty())
        << mismatches.size() << " of " << chosen.size() << " texts differ; the first:\n"
        << (mismatches.empty() ? "" : mismatches.front());
}

INSTANTIATE_TEST_SUITE_P(number_reading_tools, whole_tools, ::testing::ValuesIn(tool_cases),
                         case_name);

} // namespace
