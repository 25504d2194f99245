// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// This host's libc readers, narrowed by the board's rules. They are exact up to
// 64 bits, so narrowing gives what a 32-bit long would have read: an oracle
// for the 32-bit readers that needs no emulator.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>

inline int32_t host_atoi_narrowed(const char *text) {
    const long long value = strtoll(text, nullptr, 10);
    return value > INT32_MAX   ? INT32_MAX
           : value < INT32_MIN ? INT32_MIN
                               : static_cast<int32_t>(value);
}

inline uint32_t host_strtoul_narrowed(const char *text) {
    errno = 0;
    const unsigned long long value = strtoull(text, nullptr, 0);
    if (errno == ERANGE)
        return UINT32_MAX;
    const char *sign = text;
    while (*sign == ' ' || (*sign >= '\t' && *sign <= '\r'))
        ++sign;
    const bool negative = *sign == '-';
    const unsigned long long magnitude = negative ? 0ull - value : value;
    if (magnitude > UINT32_MAX)
        return UINT32_MAX;
    return negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
}
