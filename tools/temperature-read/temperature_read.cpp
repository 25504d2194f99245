// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// temperature-read: print the board temperature in Celsius and Fahrenheit.
#include "fahrenheit.h"
#include "priv_channel.h"
#include "tool_output.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *own_name = "temperature-read";

} // namespace

int main(int, char **argv) {
    const int handle = priv_open();
    temperature_request request;
    memset(&request, 0, sizeof request);
    priv_request(handle, PRIV_TEMPERATURE, &request);
    const uint8_t celsius = request.celsius;
    printf("%d C  %d F\n", celsius, fahrenheit_of_byte.by_celsius[celsius]);
    exit_after_output(0, argv[0], own_name);
}
