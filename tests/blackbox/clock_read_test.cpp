// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "board_run.h"

#include <ctime>

using namespace board_test;

namespace {

// Runs clock-read on the simulated board and checks the printed line, the error output and the
// exit status. Each table row feeds one raw record through --reply and names the line it must
// give. The fixed tests cover what the table does not: ignored arguments, a refused request, and a
// board left on the machine's own time, where the expected line is computed around the run.
struct clock_case : named_case {
    // Record bytes: seconds minutes hours weekday day month reserved year.
    std::string reply;
    // The whole standard output, newline included. The day is not padded and the year is 2000 plus
    // its byte, so day 05 prints 5 and year 0x63 prints 2099.
    std::string out;
};

const clock_case clock_cases[] = {
    {"example",
     "09030701"
     "05010000",
     "Mon Jan 5 07:03:09 2000\n"},
    {"saturday_december",
     "3b3b1706"
     "1f0c0063",
     "Sat Dec 31 23:59:59 2099\n"},
    {"weekday_seven_is_sunday",
     "00000007"
     "01010000",
     "Sun Jan 1 00:00:00 2000\n"},
    {"weekday_by_low_three_bits",
     "00000008"
     "01010000",
     "Sun Jan 1 00:00:00 2000\n"},
    {"weekday_nine_is_monday",
     "00000009"
     "01010000",
     "Mon Jan 1 00:00:00 2000\n"},
    {"weekday_255",
     "000000ff"
     "01010000",
     "Sun Jan 1 00:00:00 2000\n"},
    {"no_range_checks",
     "64ff1900"
     "ff0200ff",
     "Sun Feb 255 25:255:100 2255\n"},
    {"reserved_byte_ignored",
     "00000000"
     "0103ff1a",
     "Sun Mar 1 00:00:00 2026\n"},
    {"month_zero",
     "00000000"
     "01000000",
     "Sun ??? 1 00:00:00 2000\n"},
    {"month_thirteen",
     "00000000"
     "010d0000",
     "Sun ??? 1 00:00:00 2000\n"},
    {"month_fourteen",
     "00000000"
     "010e0000",
     "Sun ??? 1 00:00:00 2000\n"},
    {"month_255",
     "00000000"
     "01ff0000",
     "Sun ??? 1 00:00:00 2000\n"},
};

class clock_line : public board, public ::testing::WithParamInterface<clock_case> {};

TEST_P(clock_line, prints_the_record) {
    const clock_case &c = GetParam();
    const process_result result = run("clock-read", {}, {"--reply", "clock=" + c.reply});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(records, clock_line, ::testing::ValuesIn(clock_cases), case_name);

using clock_read = board;

TEST_F(clock_read, arguments_change_nothing) {
    // A fixed reply keeps the two runs from differing merely because a second passed between them.
    const std::vector<std::string> fixed = {"--reply", "clock=09030701"
                                                       "05010000"};
    const process_result plain = run("clock-read", {}, fixed);
    const process_result with_args = run("clock-read", {"-h", "--utc", "x"}, fixed);
    EXPECT_EQ(with_args.out, plain.out);
    EXPECT_EQ(with_args.exit_code, 0);
    // The request log spans both runs of this test, hence two entries.
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].in, sent[0].in);
}

TEST_F(clock_read, failed_request_prints_the_zeroed_record) {
    const process_result result = run("clock-read", {}, {"--refuse", "clock=ETIMEDOUT"});
    // Weekday 0 reads as Sun, month 0 has no name, and year byte 0 is 2000.
    EXPECT_EQ(result.out, "Sun ??? 0 00:00:00 2000\n");
    EXPECT_EQ(result.err, reports(1, ETIMEDOUT));
    EXPECT_EQ(result.exit_code, 0);
}

TEST_F(clock_read, follows_the_system_clock_unless_pinned) {
    const auto line_at = [](time_t when) {
        tm local;
        localtime_r(&when, &local);
        char text[64];
        strftime(text, sizeof text, "%a %b ", &local);
        char time_of_day[32];
        strftime(time_of_day, sizeof time_of_day, " %H:%M:%S %Y\n", &local);
        // The day is added by hand because strftime's %d would pad it to two digits.
        return text + std::to_string(local.tm_mday) + time_of_day;
    };
    const time_t before = time(nullptr);
    const process_result result = run("clock-read", {}, {"--set", "clock_month=13"});
    const time_t after = time(nullptr);
    // Only the month is pinned; everything else is the machine's own time.
    bool matched = false;
    // The tool may read the time at any second of this span, so each is tried; a single sample
    // could miss by one.
    for (time_t when = before; when <= after && !matched; ++when) {
        std::string expected = line_at(when);
        // Offset 4 skips the weekday and its blank, leaving the three letters of the month.
        expected.replace(4, 3, "???");
        matched = result.out == expected;
    }
    EXPECT_TRUE(matched) << result.out;
}

} // namespace
