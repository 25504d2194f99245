// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// libFuzzer: the 32-bit readers never misbehave and always agree with the
// host's libc narrowed to 32 bits.
#include "host_numbers.h"
#include "number32.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char text[256];
    if (size >= sizeof text)
        size = sizeof text - 1;
    memcpy(text, data, size);
    text[size] = '\0';
    if (atoi32(text) != host_atoi_narrowed(text) ||
        strtoul32(text) != host_strtoul_narrowed(text)) {
        fprintf(stderr, "readers disagree on \"%s\": atoi32 %d vs %d, strtoul32 %u vs %u\n", text,
                atoi32(text), host_atoi_narrowed(text), strtoul32(text),
                host_strtoul_narrowed(text));
        abort();
    }
    return 0;
}
