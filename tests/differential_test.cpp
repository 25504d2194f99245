// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The host build and the board's build read command-line numbers alike, and
// both as the board's own libc does (its atoi and strtoul, run under emulation).
#include "board_run.h"

#include <cctype>
#include <fstream>
#include <random>
#include <sstream>

using namespace board_test;

namespace {

constexpr int texts_per_tool = 2000;

// Digits of every length, signs, blanks, 0x and 0 prefixes, trailing text,
// and values around 2^31, 2^32, 2^63 and 2^64 in every base.
std::vector<std::string> generated_texts(unsigned seed) {
    static const char *const leads[] = {"", "", "", " ", "\t", "  ", "\n"};
    static const char *const signs[] = {"", "", "", "+", "-"};
    static const char *const prefixes[] = {"", "", "", "0", "00", "0x", "0X"};
    static const char *const tails[] = {"", "", "", "abc", "rpm", ".9", " 7", "x1", "-"};
    static const char *const near_limits[] = {"2147483647",
                                              "2147483648",
                                              "4294967295",
                                              "4294967296",
                                              "4294967301",
                                              "4294969296",
                                              "9223372036854775807",
                                              "9223372036854775808",
                                              "18446744073709551615",
                                              "18446744073709551616",
                                              "18446744073709551621",
                                              "7fffffff",
                                              "80000000",
                                              "ffffffff",
                                              "100000000",
                                              "100000005",
                                              "ffffffffffffffff",
                                              "10000000000000000",
                                              "17777777777",
                                              "20000000000",
                                              "37777777777",
                                              "40000000000"};
    std::mt19937 random(seed);
    const auto pick = [&random](const auto &options) {
        return std::string(options[random() % std::size(options)]);
    };
    std::vector<std::string> texts = {"", "5", "30", "1935", "30000", "255", "-1", "0x1ff"};
    while (texts.size() < texts_per_tool) {
        std::string number;
        switch (random() % 4) {
        case 0:
            number = pick(near_limits);
            break;
        case 1: // a small number, where the ranges are
            number = std::to_string(random() % 40000);
            break;
        default: {
            const size_t length = random() % 26;
            for (size_t i = 0; i < length; ++i)
                number += "0123456789abcdefABCDEF"[random() % (i == 0 ? 10 : 22)];
        }
        }
        texts.push_back(pick(leads) + pick(signs) + pick(prefixes) + number + pick(tails));
    }
    return texts;
}

struct libc_reading {
    int32_t atoi_value;
    uint32_t strtoul_value;
};

// One run of the board's libc for all the texts.
std::vector<libc_reading> board_libc_readings(const std::vector<std::string> &texts,
                                              const std::string &folder) {
    const std::string input = folder + "/texts";
    {
        std::ofstream file(input, std::ios::binary);
        for (const std::string &text : texts)
            file << text << '\0';
    }
    std::vector<std::string> argv = tools().emulator;
    argv.push_back(tools().libc_numbers);
    const process_result result = run_process(argv, {}, output::captured, input);
    if (result.exit_code != 0)
        throw std::runtime_error("libc-numbers failed: " + result.err);
    std::istringstream lines(result.out);
    std::vector<libc_reading> readings;
    for (long long a, u; lines >> a >> u;)
        readings.push_back({static_cast<int32_t>(a), static_cast<uint32_t>(u)});
    if (readings.size() != texts.size())
        throw std::runtime_error("libc-numbers answered " + std::to_string(readings.size()) +
                                 " of " + std::to_string(texts.size()) + " texts");
    return readings;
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

// What the tool must do with a text, given what the board's libc reads it as.
observed expected(const std::string &tool, const std::string &text, const libc_reading &libc) {
    if (tool == "disk-standby") {
        const uint32_t minutes = static_cast<uint32_t>(libc.atoi_value);
        if (!isdigit(static_cast<unsigned char>(text[0])) || minutes < 5 || minutes > 30)
            return {
                "", "Usage: disk-standby [minutes]\n    5 minutes min, 30 minutes max\n", 1, {}};
        return {
            "OK (" + std::to_string(minutes) + " minutes)\n", "", 0, {standby_record(1, minutes)}};
    }
    if (tool == "speed-control") {
        const int32_t speed = libc.atoi_value;
        if (speed < 1935 || speed > 30000)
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

TEST_P(differential, host_board_and_board_libc_agree) {
    if (tools().emulator.empty())
        GTEST_SKIP() << "needs the board's build (BOARD_TARGET_DIR) to compare with";
    const differential_case &c = GetParam();
    const std::vector<std::string> texts = generated_texts(c.seed);
    const std::vector<libc_reading> libc = board_libc_readings(texts, folder_);

    const auto mismatches =
        faults_in_parallel(texts.size(), folder_, [&](const std::string &folder, size_t i) {
            std::vector<std::string> args = c.leading_args;
            args.push_back(texts[i]);
            const observed host = observe(host_tools(), folder, c.tool, args);
            const observed board_build = observe(tools(), folder, c.tool, args);
            const observed wanted = expected(c.tool, texts[i], libc[i]);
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
