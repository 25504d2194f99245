// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The host build and the board's build read command-line numbers alike, and
// both as the board's own libc does (its atoi and strtoul, run under emulation).
#include "board_run.h"
#include "number_texts.h"

#include <cctype>

using namespace board_test;

namespace {

// Each case makes this many texts and runs its tool twice on each of them, once per build, so a
// case starts 4,000 tool runs.
constexpr size_t texts_per_tool = 2000;

// What one run shows from outside. expected() fills the same type with what should be seen, so
// that same() can compare a real run with a wanted one.
struct observed {
    std::string out;
    std::string err;
    int exit_code;
    std::vector<std::string> records;
};

// The host's and the board's build use one folder, one after the other, so the state and the log
// are removed first: what the former run left must not show in this one.
observed observe(const target &t, const std::string &folder, const std::string &tool,
                 const std::vector<std::string> &args) {
    const std::string state = folder + "/state";
    const std::string log = folder + "/log";
    unlink(state.c_str());
    unlink(log.c_str());
    process_result result = run_on_board(t, state, log, tool, args);
    // The usage message names the tool as invoked, which differs by build.
    const std::string path = tool_path(t, tool);
    // Each pass searches from the start again, so the loop ends only if the bare name does not
    // itself contain the path.
    for (size_t at; (at = result.err.find(path)) != std::string::npos;)
        result.err.replace(at, path.size(), tool);
    observed seen{result.out, result.err, result.exit_code, {}};
    for (const logged_request &request : read_requests(log))
        seen.records.push_back(request.in);
    return seen;
}

// What the tool must do with a text, given what the board's libc reads it as.
observed expected(const std::string &tool, const std::string &text, const libc_reading &libc) {
    if (tool == "disk-standby") {
        // A negative reading becomes a huge unsigned value and fails the upper limit: -10 is seen
        // as 4294967286.
        const uint32_t minutes = static_cast<uint32_t>(libc.atoi_value);
        // The first character must be a digit, so " 10" and "+10" are refused though atoi reads
        // both as 10. An empty text gives the terminating null here, which is no digit either.
        if (!isdigit(static_cast<unsigned char>(text[0])) || minutes < 5 || minutes > 30)
            return {
                "", "Usage: disk-standby [minutes]\n    5 minutes min, 30 minutes max\n", 1, {}};
        return {
            "OK (" + std::to_string(minutes) + " minutes)\n", "", 0, {standby_record(1, minutes)}};
    }
    if (tool == "speed-control") {
        const int32_t speed = libc.atoi_value;
        // The limits alone decide here: a leading blank or sign does not matter, and the signed
        // type leaves a negative speed below the minimum.
        if (speed < 1935 || speed > 30000)
            return {"", "Bad speed (1935 .. 30000)\n", 1, {}};
        return {std::to_string(speed) + " 2950 0\n", "", 0, {set_speed(speed), get_speed}};
    }
    // No text is refused, and only the low byte of the reading is sent: 257 goes out as 1.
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

struct differential_case : named_case {
    std::string tool;
    std::vector<std::string> leading_args;
    unsigned seed;
};

const differential_case differential_cases[] = {
    {{"disk_standby"}, "disk-standby", {}, 1},
    {{"speed_control_set"}, "speed-control", {"s"}, 2},
    {{"byte_command"}, "byte-command", {}, 3},
};

class differential : public board, public ::testing::WithParamInterface<differential_case> {};

// Registered for the board's armel build under qemu-user, from its folder.
TEST_P(differential, host_board_and_board_libc_agree) {
    const differential_case &c = GetParam();
    const std::vector<std::string> texts = generated_number_texts(c.seed, texts_per_tool);
    // Read once for all the texts, before the runs start; libc[i] is the reading of texts[i].
    const std::vector<libc_reading> libc = libc_readings(texts, folder_);

    // An empty string means that the text passed. Each call keeps to the folder it is handed, as
    // observe() deletes and rewrites files there.
    const auto mismatches =
        faults_in_parallel(texts.size(), folder_, [&](const std::string &folder, size_t i) {
            std::vector<std::string> args = c.leading_args;
            args.push_back(texts[i]);
            const observed host = observe(host_tools(), folder, c.tool, args);
            const observed board_build = observe(tools(), folder, c.tool, args);
            const observed wanted = expected(c.tool, texts[i], libc[i]);
            // Each build is held against the libc's reading, not against the other build, so two
            // builds that are wrong in the same way still fail.
            if (same(host, wanted) && same(board_build, wanted))
                return std::string();
            return "text \"" + texts[i] + "\": board libc reads atoi " +
                   std::to_string(libc[i].atoi_value) + ", strtoul " +
                   std::to_string(libc[i].strtoul_value) + "\n  wanted " + describe(wanted) +
                   "\n  host   " + describe(host) + "\n  board  " + describe(board_build);
        });
    EXPECT_TRUE(mismatches.empty())
        << mismatches.size() << " of " << texts.size() << " texts differ; the first:\n"
        << (mismatches.empty() ? "" : mismatches.front());
}

INSTANTIATE_TEST_SUITE_P(number_reading_tools, differential,
                         ::testing::ValuesIn(differential_cases), case_name);

} // namespace
