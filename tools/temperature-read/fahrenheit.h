// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Celsius to Fahrenheit as the board computes it.
#pragma once

#include <cstdint>

// The widest Celsius values whose Fahrenheit value still fits 32 bits.
inline constexpr int32_t celsius_fitting_max = 1193046453;
inline constexpr int32_t celsius_fitting_min = -1193046489;

// Double precision, each step rounded to nearest, the sum truncated toward
// zero: 26 C is 78.8 F and gives 78. The build keeps the multiply and the add
// apart (no fused multiply-add). Beyond the fitting range the result saturates.
constexpr int32_t celsius_to_fahrenheit(int32_t celsius) {
    if (celsius > celsius_fitting_max)
        return INT32_MAX;
    if (celsius < celsius_fitting_min)
        return INT32_MIN;
    return static_cast<int32_t>(celsius * 1.8 + 32.0);
}

// The driver reports a Celsius byte, so the compiler converts all 256 values
// once, with the same double arithmetic. The board has no FPU: this keeps the
// soft-float routines, three times the size of the table, out of the tool.
struct fahrenheit_table {
    int16_t by_celsius[256];
};

constexpr fahrenheit_table make_fahrenheit_table() {
    fahrenheit_table table{};
    for (int32_t celsius = 0; celsius < 256; ++celsius)
        table.by_celsius[celsius] = static_cast<int16_t>(celsius_to_fahrenheit(celsius));
    return table;
}

inline constexpr fahrenheit_table fahrenheit_of_byte = make_fahrenheit_table();
