// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Command-line numbers read as the board's 32-bit libc reads them.
// On a 64-bit host atoi and strtoul go through a 64-bit long, so "4294967301"
// would read as 5 there; these readers give the board's result on every host.
#pragma once

#include <cstdint>

constexpr bool is_c_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// Steps over leading white space and one sign, as both libc readers do.
constexpr const char *skip_blanks_and_sign(const char *text, bool *negative) {
    while (is_c_space(*text))
        ++text;
    *negative = *text == '-';
    return *text == '+' || *text == '-' ? text + 1 : text;
}

// atoi on a 32-bit long: decimal, saturating at INT32_MIN and INT32_MAX.
constexpr int32_t atoi32(const char *text) {
    bool negative = false;
    text = skip_blanks_and_sign(text, &negative);
    const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    uint32_t magnitude = 0;
    bool saturated = false;
    for (int digit; (digit = digit_value(*text)) < 10; ++text) {
        if (saturated || magnitude > (limit - digit) / 10)
            saturated = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (saturated)
        magnitude = limit;
    return negative ? static_cast<int32_t>(0u - magnitude) : static_cast<int32_t>(magnitude);
}

// strtoul with base 0 on a 32-bit unsigned long: 0x/0X hexadecimal, leading 0
// octal, else decimal; a magnitude beyond 32 bits reads as UINT32_MAX whatever
// the sign, and a minus sign negates modulo 2^32.
constexpr uint32_t strtoul32(const char *text) {
    bool negative = false;
    text = skip_blanks_and_sign(text, &negative);
    int base = 10;
    if (text[0] == '0') {
        if ((text[1] == 'x' || text[1] == 'X') && digit_value(text[2]) < 16) {
            base = 16;
            text += 2;
        } else {
            base = 8;
        }
    }
    uint32_t magnitude = 0;
    bool saturated = false;
    for (int digit; (digit = digit_value(*text)) < base; ++text) {
        if (saturated || magnitude > (UINT32_MAX - digit) / base)
            saturated = true;
        else
            magnitude = magnitude * base + digit;
    }
    if (saturated)
        return UINT32_MAX;
    return negative ? 0u - magnitude : magnitude;
}
