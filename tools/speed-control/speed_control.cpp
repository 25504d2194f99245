// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// speed-control: set the fan's program speed and show the speeds and status.
#include "number32.h"
#include "priv_channel.h"
#include "tool_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Passed beside argv[0] at each exit_after_output call, so a write error can still name the tool
// when it was started with an empty argument list.
constexpr const char *own_name = "speed-control";

// Both limits are accepted: 1935 passes and 1934 is refused. The help text and the error message
// spell the same numbers out, so change them together.
constexpr int32_t min_speed = 1935;
constexpr int32_t max_speed = 30000;

// Each of the four %s takes the program name, so a new usage line needs another argument in
// print_help.
constexpr const char help_text[] = "Usage:\n"
                                   " %s         Show program_speed, actual_speed and status\n"
                                   " %s v       Show program_speed, actual_speed and status\n"
                                   " %s s <n>   Set program_speed (1935 .. 30000)\n"
                                   " %s h       This help\n";
// Shares one printf call with labelled_format, so both must take the same three integers in the
// same order.
constexpr const char short_format[] = "%d %d %d\n";
constexpr const char labelled_format[] = "program_speed=%d\nactual_speed=%d\nstatus=%d\n";

[[noreturn]] void print_help(const char *program_name, int status) {
    printf(help_text, program_name, program_name, program_name, program_name);
    exit_after_output(status, program_name, own_name);
}

} // namespace

// Letters are looked for anywhere in the first argument, so "sv 2000" sets the speed and then
// prints the labelled report. An 'h' wins over both and exits before the channel is opened.
int main(int argc, char **argv) {
    const char *flags = argc > 1 ? argv[1] : "";
    if (strchr(flags, 'h') != nullptr)
        print_help(argv[0], 0);

    const int handle = priv_open();
    speed_request request;

    // An 's' with no number after it skips the set and only reports.
    if (argc > 2 && strchr(flags, 's') != nullptr) {
        memset(&request, 0, sizeof request);
        request.op = SPEED_SET;
        request.program_speed = atoi32(argv[2]);
        // Checked before sending, so a refused speed exits with 1 and makes no request.
        if (request.program_speed < min_speed || request.program_speed > max_speed) {
            fprintf(stderr, "Bad speed (1935 .. 30000)\n");
            exit(1);
        }
        priv_request(handle, PRIV_SPEED, &request);
    }

    // Zeroed again so nothing of the set reply travels with the read.
    memset(&request, 0, sizeof request);
    request.op = SPEED_GET;
    priv_request(handle, PRIV_SPEED, &request);
    printf(strchr(flags, 'v') != nullptr ? labelled_format : short_format, request.program_speed,
           request.actual_speed, request.status);
    exit_after_output(0, argv[0], own_name);
}
