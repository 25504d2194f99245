// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-vm's reader of the board's power controller's port, fed by a
// stand-in for the board: the other end of a socket pair, written from a
// thread whatever the board sends. A notice is taken whole; anything else
// ends the port, and what the reader holds stays within its bound.
#include "power_port.h"

#include "board_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

std::string field(const std::string &name, const std::string &value) {
    return name + " " + std::to_string(value.size()) + "\n" + value;
}

std::string repeated(const std::string &piece, size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes)
        text += piece;
    return text;
}

// More than a board's log and state could ever make, and far more than the bound.
constexpr size_t flood = 13'500'000;

const std::string held_state = "# board-sim state\ncelsius=30\nserved_requests=1\n";
const std::string held_log = "ioctl fd=-1 pid=31 uid=0 request=0x89f9 result=halt\n";

struct port_case {
    const char *name;
    std::string (*sent)();
    power_notice notice;
    std::string fault; // a part of why the port was refused; "" for none
};

// clang-format off
const port_case port_cases[] = {
    {"stop_with_what_the_board_holds", [] {
         return field("state_after", held_state) + field("log", held_log) +
                field("log_dropped", "0\n") + field("stopped", "1");
     }, power_notice::stop, ""},
    // the most a driver's log holds, and the longest state
    {"stop_with_a_full_log", [] {
         return field("state_after", std::string(BOARD_STATE_TEXT_MAX, 's')) +
                field("log", std::string(BOARD_LOG_MAX, 'l')) + field("log_dropped", "4294967295\n") +
                field("stopped", "1");
     }, power_notice::stop, ""},
    {"processor_halts", [] { return field("processor", "halt"); }, power_notice::halt, ""},
    {"processor_restarts", [] { return field("processor", "restart"); }, power_notice::restart, ""},
    // cat /dev/zero into the port, and a line that never ends
    {"zeros", [] { return std::string(flood, '\0'); }, power_notice::none, "is no notice"},
    {"a_line_without_end", [] { return std::string(flood, 'x'); }, power_notice::none,
     "is no notice"},
    {"a_log_beyond_the_bound", [] { return field("log", std::string(1 << 20, 'a')); },
     power_notice::none, "more than"},
    {"a_field_said_again_and_again", [] { return repeated("log 0\n", flood); },
     power_notice::none, "is no notice"},
    {"a_word_of_the_agent", [] { return field("run", ""); }, power_notice::none, "is no notice"},
    {"a_processor_that_sleeps", [] { return field("processor", "sleep"); }, power_notice::none,
     "is no notice"},
    {"a_notice_cut_off", [] { return field("state_after", held_state) + "log 40\nioctl"; },
     power_notice::none, ""},
};
// clang-format on

void PrintTo(const port_case &c, std::ostream *stream) {
    *stream << c.name;
}

// The bytes in use from the allocator, mapped ones too.
size_t heap_in_use() {
    const struct mallinfo2 use = mallinfo2();
    return use.uordblks + use.hblkhd;
}

class power_port : public ::testing::TestWithParam<port_case> {};

TEST_P(power_port, takes_a_notice_whole_and_nothing_beyond_its_bound) {
    const port_case &c = GetParam();
    const std::string sent = c.sent();
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
    // The board writes until it has said all, or the port is closed on it.
    std::thread board([&] {
        for (size_t done = 0; done < sent.size();) {
            pollfd room = {ends[1], POLLOUT, 0};
            if (poll(&room, 1, 10'000) != 1 || (room.revents & POLLOUT) == 0)
                break;
            const ssize_t put = send(ends[1], sent.data() + done, sent.size() - done, MSG_NOSIGNAL);
            if (put < 0 && errno == EAGAIN)
                continue;
            if (put <= 0)
                break;
            done += static_cast<size_t>(put);
        }
        shutdown(ends[1], SHUT_WR);
    });
    const size_t heap_before = heap_in_use();
    size_t most_held = 0, most_heap = 0;
    power_reader reader;
    power_notice notice = power_notice::none;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (notice == power_notice::none && !reader.ended() &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd ready = {ends[0], POLLIN, 0};
        if (poll(&ready, 1, 1000) != 1)
            continue;
        notice = reader.read_notice(ends[0]);
        most_held = std::max(most_held, reader.held_bytes());
        const size_t heap = heap_in_use();
        most_heap = std::max(most_heap, heap > heap_before ? heap - heap_before : 0);
    }
    close(ends[0]);
    board.join();
    close(ends[1]);
    EXPECT_EQ(notice, c.notice);
    if (c.fault.empty()) {
        EXPECT_EQ(reader.fault(), "");
    } else {
        EXPECT_TRUE(reader.ended());
        EXPECT_THAT(reader.fault(), ::testing::HasSubstr(c.fault));
    }
    EXPECT_LE(most_held, size_t{CHANNEL_NOTICE_MAX});
    // What the reader allocates, by the allocator's own count.
    EXPECT_LE(most_heap, size_t{CHANNEL_NOTICE_MAX} + 65536);
    // A stop holds what the board sent, each field whole.
    if (c.notice == power_notice::stop) {
        const vm_message &held = reader.held();
        EXPECT_EQ(field("state_after", value_of(held, CHANNEL_STATE_AFTER)) +
                      field("log", value_of(held, CHANNEL_LOG)) +
                      field("log_dropped", value_of(held, CHANNEL_LOG_DROPPED)) +
                      field("stopped", "1"),
                  sent);
    }
}

INSTANTIATE_TEST_SUITE_P(power_port, power_port, ::testing::ValuesIn(port_cases),
                         [](const ::testing::TestParamInfo<port_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
