// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// What a board says at the end of a run reaches this machine as text only: a
// double of the board, on the socket that board-vm takes for a server's,
// sends the report, and board-vm writes no raw control byte into its log, its
// report, its state file or its messages, and takes only a status that a run
// can end with.
#include "board_channel.h"
#include "board_run.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace board_test;
using namespace std::string_literals;

namespace {

std::string field(enum channel_field name, const std::string &value) {
    char head[CHANNEL_HEAD_MAX];
    return std::string(head, channel_head(head, sizeof head, name, value.size())) + value;
}

// Serves one client at `path` as a board-vm server would: says it is ready,
// takes the request up to its "run", and answers with `report`.
class board_double {
  public:
    board_double(const std::string &path, std::string report) : report_(std::move(report)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0 ||
            bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listener_, 1) != 0)
            throw std::runtime_error("cannot listen on " + path);
        serving_ = std::thread([this] { serve(); });
    }
    ~board_double() {
        shutdown(listener_, SHUT_RDWR);
        serving_.join();
        close(listener_);
    }

  private:
    void serve() {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const std::string ready = field(CHANNEL_READY, "");
        bool answered = write(client, ready.data(), ready.size()) == ssize_t(ready.size());
        channel_reader reader;
        channel_reader_init(&reader);
        char chunk[4096];
        for (bool run = false; answered && !run;) {
            const ssize_t got = read(client, chunk, sizeof chunk);
            if (got <= 0)
                break;
            // channel_take says MORE once it has taken every byte.
            size_t taken = 0;
            channel_event event{};
            do {
                taken += channel_take(&reader, chunk + taken, size_t(got) - taken, &event);
                run = run || (event.kind == CHANNEL_FIELD_END && event.field == CHANNEL_RUN);
            } while (event.kind != CHANNEL_MORE && event.kind != CHANNEL_BAD);
            answered = event.kind != CHANNEL_BAD;
        }
        const std::string said = report_ + field(CHANNEL_END, "");
        if (answered && write(client, said.data(), said.size()) == ssize_t(said.size()))
            while (read(client, chunk, sizeof chunk) > 0) {
            }
        close(client);
    }

    std::string report_;
    int listener_ = -1;
    std::thread serving_;
};

// The board's state after a run, as the driver's state control reads it.
const std::string good_state = "standby_timeout=10\ndisk_mask=3\nstandby_state=1\n"
                               "program_speed=3000\nactual_speed=2950\nstatus=0\ncelsius=41\n"
                               "last_command_byte=0\nserved_requests=1\n";

struct report_case : named_case {
    std::string fields; // of the report, before its end
    int status;
    std::string err;    // board-vm's messages
    std::string log;    // what --log holds afterwards
    std::string report; // what --report holds afterwards, or "" when there is none
};

// clang-format off
const report_case report_cases[] = {
    {{"status_in_range"}, field(CHANNEL_STATUS, "signal 9") + field(CHANNEL_LOG, "a\n") +
                              field(CHANNEL_LOG_DROPPED, "0"),
     128 + 9, "", "a\n", "status=signal 9\nstopped=0\nlog_dropped=0\n"},
    // The count of dropped lines as the driver reads it, a line of its own.
    {{"dropped_lines_as_the_driver_reads_them"}, field(CHANNEL_STATUS, "exit 0") +
                                                     field(CHANNEL_LOG_DROPPED, "3\n"),
     0, "", "", "status=exit 0\nstopped=0\nlog_dropped=3\n"},
    {{"signal_too_large"}, field(CHANNEL_STATUS, "signal 2147483647"), 125,
     "board-vm: the board ended the run with a status that no run ends with: 'signal 2147483647'\n",
     "", ""},
    {{"signal_zero"}, field(CHANNEL_STATUS, "signal 0"), 125,
     "board-vm: the board ended the run with a status that no run ends with: 'signal 0'\n", "", ""},
    {{"exit_too_large"}, field(CHANNEL_STATUS, "exit 256"), 125,
     "board-vm: the board ended the run with a status that no run ends with: 'exit 256'\n", "", ""},
    {{"exit_negative"}, field(CHANNEL_STATUS, "exit -1"), 125,
     "board-vm: the board ended the run with a status that no run ends with: 'exit -1'\n", "", ""},
    {{"exit_with_more"}, field(CHANNEL_STATUS, "exit 3\x1b[2J\0"s), 125,
     "board-vm: the board ended the run with a status that no run ends with: 'exit 3\\x1b[2J\\x00'\n",
     "", ""},
    {{"errno_too_large"}, field(CHANNEL_STATUS, "cannot-run 99999"), 125,
     "board-vm: the board ended the run with a status that no run ends with: 'cannot-run 99999'\n",
     "", ""},
    {{"time_limit_too_long"}, field(CHANNEL_STATUS, "time-limit 18446744073709551617"), 125,
     "board-vm: the board ended the run with a status that no run ends with: "
     "'time-limit 18446744073709551617'\n", "", ""},
    // Escapes for the terminal, a NUL and a lone carriage return, in the log.
    {{"log_with_control_bytes"}, field(CHANNEL_STATUS, "exit 0") +
                                     field(CHANNEL_LOG, "uid=0 \x1b]2;owned\x07 x\r\n\0y\\\n"s) +
                                     field(CHANNEL_LOG_DROPPED, "0"),
     0, "", "uid=0 \\x1b]2;owned\\x07 x\\x0d\n\\x00y\\x5c\n", "status=exit 0\nstopped=0\nlog_dropped=0\n"},
    // A line of the report's own, and a byte no terminal should see.
    {{"report_with_lines"}, field(CHANNEL_STATUS, "exit 0") + field(CHANNEL_LOG, "") +
                                field(CHANNEL_LOG_DROPPED, "0\nstatus=exit 1\x9b"),
     0, "", "", "status=exit 0\nstopped=0\nlog_dropped=0\\x0astatus=exit 1\\x9b\n"},
    {{"refusal_with_control_bytes"}, field(CHANNEL_REFUSED, "the state: \x1b[2J\x07"), 125,
     "board-vm: the board's driver refused the state: \\x1b[2J\\x07\n", "", ""},
    {{"state_with_control_bytes"}, field(CHANNEL_STATUS, "exit 0") +
                                       field(CHANNEL_STATE_AFTER, "celsius=\x1b[2J\n" + good_state),
     125, "board-vm: the board's state: line 1: celsius must be a number from 0 to 255, not '\\x1b[2J'\n",
     "", ""},
};
// clang-format on

class board_report : public board, public ::testing::WithParamInterface<report_case> {};

TEST_P(board_report, reaches_this_machine_as_text) {
    const report_case &c = GetParam();
    const std::string socket_path = folder_ + "/board.sock", report = folder_ + "/report";
    process_result result;
    {
        board_double double_board(socket_path, c.fields);
        result = run_process({BOARD_VM_LAUNCHER, "--server", socket_path, "--state", state_,
                              "--log", log_, "--report", report, "clock-read"});
    }
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_code, c.status);
    EXPECT_EQ(file_text(log_), c.log);
    EXPECT_EQ(file_text(report), c.report);
    if (c.status == 125) {
        EXPECT_EQ(file_text(state_), "") << "a run that fails keeps no state";
    }
}

INSTANTIATE_TEST_SUITE_P(board_vm, board_report, ::testing::ValuesIn(report_cases), case_name);

} // namespace
