// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Every tool against generated driver replies and generated command lines:
// the output keeps exactly its specified form and the exit status its value.
// Run under the sanitizer build, any memory or undefined-behaviour fault fails.
#include "board_run.h"

#include <cstdarg>
#include <random>

using namespace board_test;

namespace {

// Thousands of runs, which board-sim serves at once: the emulated board serves
// one at a time, so the board build meets them under qemu-user, and the
// board's driver its own hostile caller.
constexpr size_t replies_per_tool = 400;
// Each index seeds a generator of its own, so a higher count adds new command lines and leaves the
// earlier ones as they were.
constexpr size_t command_lines_per_tool = 300;

// Takes one draw from the generator for each byte and writes it as two digits, the form `--reply`
// is given in. A different byte count shifts what later draws in the same run give.
std::string random_hex(std::mt19937 &random, size_t bytes) {
    std::string hex;
    for (size_t i = 0; i < bytes; ++i) {
        char pair[3];
        // The mask keeps the value within two digits, which with the NUL fill `pair` exactly.
        snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(random() & 0xFF));
        hex += pair;
    }
    return hex;
}

// `offset` counts bytes, not digits: offset 3 reads characters 6 and 7. An offset beyond the reply
// throws, from substr or stoul.
uint8_t byte_at(const std::string &hex, size_t offset) {
    return static_cast<uint8_t>(std::stoul(hex.substr(2 * offset, 2), nullptr, 16));
}

// Least significant byte first: "01020000" gives 0x0201, 513. The top byte is widened before its
// shift, since as a promoted int a value of 0x80 or more would be shifted into the sign bit.
uint32_t word_at(const std::string &hex, size_t offset) {
    return byte_at(hex, offset) | byte_at(hex, offset + 1) << 8 | byte_at(hex, offset + 2) << 16 |
           static_cast<uint32_t>(byte_at(hex, offset + 3)) << 24;
}

// Declared apart from its definition because GCC takes the attribute on a declaration only. It has
// the compiler check each caller's arguments against the format.
std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char *format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    // Text over 255 characters is cut here without an error, so a longer expected line needs a
    // larger buffer.
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

// One run and its result: the first two members are what the tool is started with, the other three
// are compared whole, with no pattern.
struct expectation {
    std::vector<std::string> args;
    std::vector<std::string> sim_options;
    std::string out;
    std::string err;
    int exit_code;
};

// A byte that runs through every value as `run` goes from 0 to 255, in a
// different order for each field.
std::string cycling_byte(size_t run, size_t field) {
    // The multiplier is odd, so modulo 256 it maps the 256 runs onto 256 different values; an even
    // one would skip some. Field 1 in run 2 gives 2 * 3 + 37 = 43, "2b".
    return formatted("%02zx", (run * (2 * field + 1) + 37 * field) & 0xFF);
}

// A tool run on a board whose driver replies with random bytes, and what the
// tool must print from them. Byte fields take every value over 256 runs.
expectation with_random_replies(const std::string &tool, std::mt19937 &random, size_t run) {
    if (tool == "disk-standby") {
        if (random() % 2 == 0) {
            // 5 to 30, the range the tool's usage message states, so the request itself is
            // accepted.
            const uint32_t minutes = 5 + random() % 26;
            const std::string reply = random_hex(random, 12);
            // The minutes wanted in the output are the reply's last word, not the ones asked for.
            // The cast matters: a word with its top bit set is printed as a negative number.
            return {{std::to_string(minutes)},
                    {"--reply", "standby:1=" + reply},
                    formatted("OK (%d minutes)\n", static_cast<int>(word_at(reply, 8))),
                    "",
                    0};
        }
        static const char *const names[] = {"UNKNOWN", "ACTIVE", "STANDBY", "INVALID"};
        const std::string disks = random_hex(random, 12);
        const std::string state = random_hex(random, 12);
        const uint32_t mask = word_at(disks, 8);
        const uint32_t value = word_at(state, 8);
        // The numbers are printed whole, while the low two bits alone choose the words. A mask of
        // 7 gives "[07] hd0 hd1" and a state of 6 gives "[06] STANDBY", as 6 & 3 is 2. `%02x` is a
        // minimum width, so large words print up to eight digits.
        return {{},
                {"--reply", "standby:2=" + disks, "--reply", "standby:3=" + state},
                formatted("[%02x]%s%s\n[%02x] %s\n", mask, mask & 1 ? " hd0" : "",
                          mask & 2 ? " hd1" : "", value, names[value & 3]),
                "",
                0};
    }
    if (tool == "speed-control") {
        // Four words, of which the first is not printed. The other three are signed, so negative
        // numbers are among the wanted output.
        const std::string reply = random_hex(random, 16);
        const int p = static_cast<int32_t>(word_at(reply, 4));
        const int a = static_cast<int32_t>(word_at(reply, 8));
        const int s = static_cast<int32_t>(word_at(reply, 12));
        if (random() % 2 == 0)
            return {{}, {"--reply", "speed:2=" + reply}, formatted("%d %d %d\n", p, a, s), "", 0};
        return {{"v"},
                {"--reply", "speed:2=" + reply},
                formatted("program_speed=%d\nactual_speed=%d\nstatus=%d\n", p, a, s),
                "",
                0};
    }
    if (tool == "clock-read") {
        // Eight names for a three-bit index: 0 and 7 both give Sunday, and no masked byte falls
        // outside the table.
        static const char *const weekdays[] = {"Sun", "Mon", "Tue", "Wed",
                                               "Thu", "Fri", "Sat", "Sun"};
        static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::string reply;
        for (size_t field = 0; field < 8; ++field)
            reply += cycling_byte(run, field);
        const uint8_t month = byte_at(reply, 5);
        return {{},
                {"--reply", "clock=" + reply},
                formatted("%s %s %d %02d:%02d:%02d %04d\n", weekdays[byte_at(reply, 3) & 7],
                          month >= 1 && month <= 12 ? months[month - 1] : "???", byte_at(reply, 4),
                          byte_at(reply, 2), byte_at(reply, 1), byte_at(reply, 0),
                          byte_at(reply, 7) + 2000),
                "",
                0};
    }
    if (tool == "temperature-read") {
        // The second of four bytes is the temperature. Its neighbours are random, so a tool that
        // read one of them would print a different number.
        const std::string reply =
            random_hex(random, 1) + cycling_byte(run, 0) + random_hex(random, 2);
        // The division drops the fraction: 41 gives 369 / 5 = 73, plus 32 is 105.
        const int celsius = byte_at(reply, 1);
        return {{},
                {"--reply", "temperature=" + reply},
                formatted("%d C  %d F\n", celsius, 9 * celsius / 5 + 32),
                "",
                0};
    }
    if (tool == "byte-command")
        return {{"7"}, {"--reply", "command=" + random_hex(random, 8)}, "", "", 0};
    // What is left is stop-request. With `--stop return` the stop command comes back, and the tool
    // must then say so and fail, whatever the reply's bytes are.
    return {{},
            {"--stop", "return", "--reply", "command=" + random_hex(random, 8)},
            "Still here?\n",
            "",
            1};
}

// Three draws in six go to the default case, words made of characters the tools' own arguments
// use; the others are empty, very long or arbitrary bytes.
std::string random_word(std::mt19937 &random) {
    std::string word;
    switch (random() % 6) {
    case 0:
        return word;
    case 1: // very long
        word.assign(1000 + random() % 20000, "0123456789sv"[random() % 12]);
        return word;
    case 2: // any byte but NUL
        // 1 to 255: a NUL would end the argument early. The length may be 0, which gives an empty
        // word too.
        for (size_t n = random() % 40; n > 0; --n)
            word += static_cast<char>(1 + random() % 255);
        return word;
    default:
        for (size_t n = random() % 30; n > 0; --n)
            word += " +-0123456789xXabcdefhsv"[random() % 24];
        return word;
    }
}

std::vector<std::string> random_command_line(std::mt19937 &random) {
    std::vector<std::string> args;
    // A third of the lines have up to 199 words, the rest at most 3, so that both crowded lines
    // and the short ones the tools expect turn up, including lines with no word.
    for (size_t n = random() % 3 == 0 ? random() % 200 : random() % 4; n > 0; --n)
        args.push_back(random_word(random));
    return args;
}

// The number in a line of the form `format` (one %d), if the line is exactly that.
bool number_in(const std::string &line, const char *format, int *number) {
    // sscanf alone would pass leading zeros or trailing text. Printing the number back catches
    // them: "OK (07 minutes)\n" reads as 7 but prints as "OK (7 minutes)\n". `number` may be set
    // even when the answer is false.
    return sscanf(line.c_str(), format, number) == 1 && formatted(format, *number) == line;
}

bool is_clock_line(const std::string &line) {
    // The blanks around each name make the search match whole names, so a fragment such as "on" is
    // not found.
    static const std::string weekdays = " Sun Mon Tue Wed Thu Fri Sat ";
    static const std::string months = " Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec ";
    char weekday[4], month[4];
    int day, hours, minutes, seconds, year;
    return sscanf(line.c_str(), "%3s %3s %d %d:%d:%d %d", weekday, month, &day, &hours, &minutes,
                  &seconds, &year) == 7 &&
           weekdays.find(std::string(" ") + weekday + " ") != std::string::npos &&
           months.find(std::string(" ") + month + " ") != std::string::npos &&
           formatted("%s %s %d %02d:%02d:%02d %04d\n", weekday, month, day, hours, minutes, seconds,
                     year) == line;
}

// What any command line may give, on the board's default state.
bool acceptable(const std::string &tool, const std::vector<std::string> &args,
                const process_result &result) {
    const bool quiet = result.err.empty();
    int number = 0;
    if (tool == "disk-standby") {
        if (args.empty())
            return quiet && result.exit_code == 0 && result.out == "[03] hd0 hd1\n[01] ACTIVE\n";
        // A refused argument must leave standard output empty; the usage text belongs on standard
        // error.
        if (result.exit_code == 1)
            return result.out.empty() &&
                   result.err == "Usage: " + tool_path(tool) +
                                     " [minutes]\n    5 minutes min, 30 minutes max\n";
        return quiet && result.exit_code == 0 &&
               number_in(result.out, "OK (%d minutes)\n", &number) && number >= 5 && number <= 30;
    }
    if (tool == "speed-control") {
        // The flags are looked for in the first argument alone. An 'h' anywhere in it asks for
        // help, so it is tested before the speed is considered.
        const std::string flags = args.empty() ? "" : args[0];
        if (flags.find('h') != std::string::npos)
            return quiet && result.exit_code == 0 && result.out.rfind("Usage:\n", 0) == 0;
        if (result.exit_code == 1)
            return result.out.empty() && result.err == "Bad speed (1935 .. 30000)\n";
        const bool labelled = flags.find('v') != std::string::npos;
        // The default board's actual speed and status are fixed, which leaves one number for
        // number_in to read.
        const char *form =
            labelled ? "program_speed=%d\nactual_speed=2950\nstatus=0\n" : "%d 2950 0\n";
        return quiet && result.exit_code == 0 && number_in(result.out, form, &number) &&
               (number == 3000 || (number >= 1935 && number <= 30000));
    }
    if (tool == "clock-read")
        return quiet && result.exit_code == 0 && is_clock_line(result.out);
    if (tool == "temperature-read")
        return quiet && result.exit_code == 0 && result.out == "41 C  105 F\n";
    if (tool == "byte-command")
        return quiet && result.exit_code == 0 && result.out.empty();
    return quiet && result.exit_code == 1 && result.out == "Still here?\n";
}

// An argument over 40 characters is cut and followed by its full length, so a fault with a
// 20000-character word stays readable.
std::string shown(const std::vector<std::string> &args) {
    std::string text;
    for (const std::string &arg : args)
        text += " '" +
                (arg.size() > 40 ? arg.substr(0, 40) + "...(" + std::to_string(arg.size()) + ")"
                                 : arg) +
                "'";
    return text;
}

struct hostile_case : named_case {
    std::string tool;
};

// Each row has a name beside its tool because googletest takes no hyphen in a parameterized test's
// name.
const hostile_case hostile_cases[] = {
    {{"disk_standby"}, "disk-standby"}, {{"speed_control"}, "speed-control"},
    {{"clock_read"}, "clock-read"},     {{"temperature_read"}, "temperature-read"},
    {{"byte_command"}, "byte-command"}, {{"stop_request"}, "stop-request"},
};

class hostile : public board, public ::testing::WithParamInterface<hostile_case> {};

TEST_P(hostile, driver_replies_are_printed_exactly) {
    const std::string tool = GetParam().tool;
    const auto faults =
        faults_in_parallel(replies_per_tool, folder_, [&](const std::string &folder, size_t i) {
            // Seeded from the index and the tool, not the time, so a fault comes back on the next
            // run whatever order the runs are served in. Run 2 of clock-read has the seed 2 * 7919
            // + 10 = 15848.
            std::mt19937 random(static_cast<unsigned>(i * 7919 + tool.size()));
            const expectation wanted = with_random_replies(tool, random, i);
            const std::string state = folder + "/state";
            // State left in the folder by an earlier run would change this one. A file that is not
            // there is no matter, so the result is ignored.
            unlink(state.c_str());
            const process_result result = run_on_board(tools(), state, folder + "/log", tool,
                                                       wanted.args, wanted.sim_options);
            // An empty string means no fault; other text is kept as the fault's description.
            if (result.out == wanted.out && result.err == wanted.err &&
                result.exit_code == wanted.exit_code)
                return std::string();
            return shown(wanted.sim_options) + ": wanted \"" + wanted.out + "\", got \"" +
                   result.out + "\" err \"" + result.err + "\" status " +
                   std::to_string(result.exit_code);
        });
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults; the first:" << faults.front();
}

TEST_P(hostile, command_lines_keep_the_output_s_form) {
    const std::string tool = GetParam().tool;
    const auto faults = faults_in_parallel(
        command_lines_per_tool, folder_, [&](const std::string &folder, size_t i) {
            std::mt19937 random(static_cast<unsigned>(i * 104729 + tool.size()));
            const std::vector<std::string> args = random_command_line(random);
            const std::string state = folder + "/state";
            unlink(state.c_str());
            // `--stop return` is given to every tool here, and it is what lets stop-request come
            // back and print the line that `acceptable` asks for.
            const process_result result =
                run_on_board(tools(), state, folder + "/log", tool, args, {"--stop", "return"});
            if (acceptable(tool, args, result))
                return std::string();
            return shown(args) + ": got \"" + result.out.substr(0, 200) + "\" err \"" +
                   result.err.substr(0, 400) + "\" status " + std::to_string(result.exit_code);
        });
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults; the first:" << faults.front();
}

INSTANTIATE_TEST_SUITE_P(tools, hostile, ::testing::ValuesIn(hostile_cases), case_name);

} // namespace
