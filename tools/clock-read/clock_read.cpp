// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// clock-read: print the board's real-time clock as one line.
#include "priv_channel.h"
#include "tool_output.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char *own_name = "clock-read";

// Indexed by weekday AND 7: the driver sends 0 or 7 for Sunday.
constexpr const char *weekday_names[8] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char *month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Printed in the month's place for a month byte outside 1 to 12.
constexpr const char *unknown_month = "???";

constexpr const char *month_name(uint8_t month) {
    return month >= 1 && month <= 12 ? month_names[month - 1] : unknown_month;
}

} // namespace

int main(int, char **argv) {
    const int handle = priv_open();
    clock_request request;
    memset(&request, 0, sizeof request);
    priv_request(handle, PRIV_CLOCK, &request);
    printf("%s %s %d %02d:%02d:%02d %04d\n", weekday_names[request.weekday & 7],
           month_name(request.month), request.day, request.hours, request.minutes, request.seconds,
           request.year + 2000);
    exit_after_output(0, argv[0], own_name);
}
