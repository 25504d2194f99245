// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The conversion, at run time on this machine's doubles and as the compiler
// tabled it for the tool.
#include "fahrenheit.h"

#include <gtest/gtest.h>

namespace {

// Kept from constant folding, so the arithmetic happens at run time.
int32_t converted_at_run_time(int32_t celsius) {
    volatile int32_t argument = celsius;
    return celsius_to_fahrenheit(argument);
}

TEST(fahrenheit, table_and_run_time_agree_with_the_integer_formula) {
    for (int32_t celsius = 0; celsius < 256; ++celsius) {
        const int32_t expected = 9 * celsius / 5 + 32;
        EXPECT_EQ(fahrenheit_of_byte.by_celsius[celsius], expected) << celsius;
        EXPECT_EQ(converted_at_run_time(celsius), expected) << celsius;
    }
}

TEST(fahrenheit, truncates_toward_zero) {
    const struct {
        int32_t celsius;
        int32_t fahrenheit;
    } cases[] = {{1, 33},  {26, 78}, {37, 98},  {128, 262}, {-1, 30},
                 {-17, 1}, {-18, 0}, {-19, -2}, {-40, -40}, {-41, -41}};
    for (const auto &c : cases)
        EXPECT_EQ(converted_at_run_time(c.celsius), c.fahrenheit) << c.celsius;
}

TEST(fahrenheit, saturates_just_past_the_fitting_range) {
    EXPECT_LT(celsius_fitting_max * 1.8 + 32.0, 2147483648.0);
    EXPECT_GE((celsius_fitting_max + 1.0) * 1.8 + 32.0, 2147483648.0);
    EXPECT_GT(celsius_fitting_min * 1.8 + 32.0, -2147483649.0);
    EXPECT_LE((celsius_fitting_min - 1.0) * 1.8 + 32.0, -2147483649.0);
    EXPECT_EQ(converted_at_run_time(celsius_fitting_max), 2147483647);
    EXPECT_EQ(converted_at_run_time(celsius_fitting_min), -2147483648);
    EXPECT_EQ(converted_at_run_time(celsius_fitting_max + 1), INT32_MAX);
    EXPECT_EQ(converted_at_run_time(celsius_fitting_min - 1), INT32_MIN);
    EXPECT_EQ(converted_at_run_time(INT32_MAX), INT32_MAX);
    EXPECT_EQ(converted_at_run_time(INT32_MIN), INT32_MIN);
}

} // namespace
