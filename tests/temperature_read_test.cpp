// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "board_run.h"

using namespace board_test;

namespace {

using temperature = board;

// Runs temperature-read and compares its output with a whole-number conversion, over the full
// range of a byte, with other reply bytes set, and with the request refused.
TEST_F(temperature, every_celsius_byte_matches_the_integer_formula) {
    // 26 C is 78.8 F and prints as 78; 200 stays positive and gives 392.
    for (int celsius = 0; celsius <= 255; ++celsius) {
        const process_result result =
            run("temperature-read", {}, {"--set", "celsius=" + std::to_string(celsius)});
        // Multiplying before dividing loses only the final fraction: 1 C gives 9 / 5 = 1, so 33 F.
        const int fahrenheit = 9 * celsius / 5 + 32;
        ASSERT_EQ(result.out,
                  std::to_string(celsius) + " C  " + std::to_string(fahrenheit) + " F\n");
        ASSERT_EQ(result.exit_code, 0);
    }
}

TEST_F(temperature, reads_only_the_celsius_byte) {
    // The byte 1a is 26; reading a neighbouring ff instead would print 255.
    const process_result result =
        run("temperature-read", {"extra", "words"}, {"--reply", "temperature=ff1affff"});
    EXPECT_EQ(result.out, "26 C  78 F\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    const auto sent = requests();
    expect_one_channel(sockets(), sent);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].in, "00000000");
}

TEST_F(temperature, failed_request_prints_zero) {
    // The error shows only in err: the exit code stays 0, and 0 C converts to 32 F.
    const process_result result = run("temperature-read", {}, {"--refuse", "temperature=EIO"});
    EXPECT_EQ(result.out, "0 C  32 F\n");
    EXPECT_EQ(result.err, reports(1, EIO));
    EXPECT_EQ(result.exit_code, 0);
}

} // namespace
