// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The 32-bit number readers against the board's results, and against this
// host's own libc where its wider long gives the same answer once narrowed.
#include "host_numbers.h"
#include "number32.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

namespace {

// There is no place for an error: text without a leading number gives 0, and a number out of range
// gives the nearer limit.
struct atoi_case {
    const char *text;
    int32_t value;
};

// INT32_MAX / 10 is 214748364, so the tenth digit decides: after it a 7 still fits, while an 8
// saturates when positive and is exactly INT32_MIN when negative. 4294967301 is 2^32 + 5 and would
// come out as 5 if the sum wrapped. Leading zeros do not count towards overflow.
const atoi_case atoi_cases[] = {
    {"0", 0},
    {"42", 42},
    {"007", 7},
    {"12abc", 12},
    {" \t\n\v\f\r-17", -17},
    {"+5", 5},
    {"", 0},
    {"-", 0},
    {"abc", 0},
    {"0x10", 0},
    // Each side of both limits, where a saturation one step early or late shows.
    {"214748364", 214748364},
    {"2147483646", 2147483646},
    {"2147483647", INT32_MAX},
    {"2147483648", INT32_MAX},
    {"2147483649", INT32_MAX},
    {"4294967295", INT32_MAX},
    {"4294967296", INT32_MAX},
    {"4294967301", INT32_MAX},
    {"21474836470", INT32_MAX},
    {"-2147483646", -2147483646},
    {"-2147483647", -2147483647},
    {"-2147483648", INT32_MIN},
    {"-2147483649", INT32_MIN},
    {"-4294967295", INT32_MIN},
    {"-4294967296", INT32_MIN},
    {"000000000000000000000000000000000000012", 12},
    {"99999999999999999999999999999999999999", INT32_MAX},
};

TEST(atoi32, reads_as_the_board_does) {
    for (const atoi_case &c : atoi_cases)
        EXPECT_EQ(atoi32(c.text), c.value) << '"' << c.text << '"';
}

struct strtoul_case {
    const char *text;
    uint32_t value;
};

// The prefix picks the base, so "0377" is 255 and "08" stops before the 8. A minus negates modulo
// 2^32, turning "-4294967295" into 1, but overflow is judged on the magnitude first: "-4294967296"
// gives UINT32_MAX, not 0.
const strtoul_case strtoul_cases[] = {
    {"255", 255},
    {"0x1ff", 0x1FF},
    {"0XFF", 0xFF},
    {"0377", 0377},
    {"08", 0},
    {"0x", 0},
    {"0xg", 0},
    {"-0x10", 0xFFFFFFF0u},
    {"  +12z", 12},
    {"-1", UINT32_MAX},
    {"-4294967295", 1},
    {"4294967294", 4294967294u},
    {"4294967295", UINT32_MAX},
    {"4294967296", UINT32_MAX},
    {"4294967297", UINT32_MAX},
    {"-4294967294", 2},
    {"0xfffffffe", 0xFFFFFFFEu},
    {"0xffffffff", UINT32_MAX},
    {"-4294967296", UINT32_MAX},
    {"0x100000000", UINT32_MAX},
    {"040000000000", UINT32_MAX},
    {"037777777777", UINT32_MAX},
    {"", 0},
    {"-", 0},
};

TEST(strtoul32, reads_as_the_board_does) {
    for (const strtoul_case &c : strtoul_cases)
        EXPECT_EQ(strtoul32(c.text), c.value) << '"' << c.text << '"';
}

std::string generated_number(std::mt19937 &random) {
    static const char *const starts[] = {"",  " ",  "\t", "+",  "-",  " -",
                                         "0", "0x", "0X", "00", "-0x"};
    // Characters that end a number, or that count in one base alone, mixed in for about one
    // position in eight.
    static const char alphabet[] = "0123456789abcdefxX +-z";
    std::string text = starts[random() % (sizeof starts / sizeof starts[0])];
    // Up to 23 digits, enough to pass the limits of 32 and of 64 bits.
    const size_t digits = random() % 24;
    for (size_t i = 0; i < digits; ++i)
        text += random() % 8 == 0 ? alphabet[random() % (sizeof alphabet - 1)]
                                  : static_cast<char>('0' + random() % 10);
    return text;
}

TEST(number32, agrees_with_the_host_libc_narrowed) {
    // The fixed seed gives the same texts on every run, so a mismatch can be repeated.
    std::mt19937 random(2026);
    for (int i = 0; i < 20000; ++i) {
        const std::string text = generated_number(random);
        ASSERT_EQ(atoi32(text.c_str()), host_atoi_narrowed(text.c_str())) << '"' << text << '"';
        ASSERT_EQ(strtoul32(text.c_str()), host_strtoul_narrowed(text.c_str()))
            << '"' << text << '"';
    }
}

} // namespace
