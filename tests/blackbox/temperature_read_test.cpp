// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "refusal.h"

using namespace board_test;

namespace {

using temperature = board;

TEST_F(temperature, every_celsius_byte_matches_the_integer_formula) {
    // 26 C is 78.8 F and prints as 78; 200 stays positive and gives 392.
    // The 256 runs share the processors, each worker on a board of its own.
    const auto faults = faults_in_parallel(256, folder_, [](const std::string &folder, size_t i) {
        const std::string celsius = std::to_string(i);
        const process_result result =
            run_on_board(tools(), folder + "/state", folder + "/log", "temperature-read", {},
                         {"--set", "celsius=" + celsius});
        const std::string wanted = celsius + " C  " + std::to_string(9 * i / 5 + 32) + " F\n";
        if (result.out == wanted && result.exit_code == 0)
            return std::string();
        return "celsius " + celsius + ": wanted \"" + wanted + "\", got \"" + result.out +
               "\" (status " + std::to_string(result.exit_code) + ")";
    });
    EXPECT_TRUE(faults.empty()) << faults.size() << " of 256 differ; the first: "
                                << (faults.empty() ? "" : faults.front());
}

TEST_F(temperature, reads_only_the_celsius_byte) {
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

// A refused request prints the zeroed record, or what the driver wrote into
// it before it refused.
// clang-format off
const refusal_case temperature_refusals[] = {
    {{"refused"},              "temperature=EIO", "temperature-read", {}, "0 C  32 F\n",   1, 1, {"served_requests=0"}, {}},
    {{"refused_with_a_reply"}, "temperature=EIO", "temperature-read", {}, "50 C  122 F\n", 1, 1, {"served_requests=0"}, {"--reply", "temperature=00320000"}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(temperature, refusal, ::testing::ValuesIn(temperature_refusals),
                         case_name);

} // namespace
