// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-vm's run loop between the board's agent and a client, both played by
// the test over socket pairs: what the loop takes from either side is
// bounded by what the other takes, a board that breaks the channel ends the
// run, and the loop keeps the run's time limit itself.
#include "flooding.h"
#include "vm_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace board_test;

namespace {

std::string field_text(channel_field field, const std::string &value = "") {
    char head[CHANNEL_HEAD_MAX];
    return std::string(head, channel_head(head, sizeof head, field, value.size())) + value;
}

// The loop may have closed its end, once it gave the board up: that is no
// signal, but an end to the writing.
void write_all(int fd, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        pollfd room = {fd, POLLOUT, 0};
        if (put < 0 && errno != EAGAIN && errno != EINTR)
            return;
        poll(&room, 1, 1000);
    }
}

const auto soon = [] { return vm_clock::now() + std::chrono::seconds(30); };

class run_loop : public ::testing::Test {
  protected:
    void SetUp() override {
        agent_ = pair_for(machine_.agent);
        power_ = pair_for(machine_.power);
        client_ = pair_for(client_link_);
    }
    void TearDown() override {
        // A loop that is still running sees its client go, and ends.
        shutdown(client_, SHUT_RDWR);
        if (loop_.valid())
            loop_.wait();
        for (const int fd : {agent_, power_, client_})
            close(fd);
    }
    // A socket pair: one end is the loop's, the other the test's.
    static int pair_for(vm_link &link) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw std::runtime_error("cannot make a socket pair");
        link.reset(unique_fd(ends[0]));
        return ends[1];
    }
    // Starts the loop, which then passes its report on, as a server does.
    void start(vm_message request) {
        request.push_back({CHANNEL_RUN, ""});
        loop_ = std::async(std::launch::async, [this, request] {
            const run_end end = run_once(machine_, client_link_, request);
            flush_all(client_link_, soon());
            return end;
        });
    }
    bool ended_within(int seconds) {
        return loop_.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
    }
    // What the client was sent, its output counted apart, to the report's
    // end or the link's.
    vm_message client_report(size_t *output = nullptr) {
        vm_link reading{unique_fd(dup(client_))};
        vm_message report;
        const auto deadline = soon();
        for (bool whole = false; !whole;) {
            pollfd ready = {reading.fd(), POLLIN, 0};
            if (poll(&ready, 1, milliseconds_until(deadline)) <= 0 ||
                !reading.receive([&](vm_field &field) {
                    whole = whole || field.field == CHANNEL_END;
                    if (field.field != CHANNEL_OUTPUT)
                        report.push_back(std::move(field));
                    else if (output != nullptr)
                        *output += field.value.size();
                }))
                break;
        }
        return report;
    }

    board_machine machine_;
    vm_link client_link_;
    int agent_ = -1, power_ = -1, client_ = -1;
    std::future<run_end> loop_;
};

TEST_F(run_loop, takes_output_as_the_client_takes_it) {
    start({});
    const std::string output = field_text(CHANNEL_OUTPUT, std::string(4096, 'o'));
    const size_t taken = flood(agent_, output, 64u << 20);
    EXPECT_LT(taken, 2u << 20) << "the board's output queued up for a client that did not read";
    // A board that waits for a client is no board that stopped answering.
    EXPECT_FALSE(ended_within(CHANNEL_SILENCE_SECONDS + 2));
    // Once the client reads, everything comes, and the report after it.
    // The rest of a field cut short, if the flood stopped inside one.
    const size_t cut = taken % output.size();
    std::thread board([&] {
        write_all(agent_, (cut != 0 ? output.substr(cut) : "") +
                              field_text(CHANNEL_STATUS, "exit 0") + field_text(CHANNEL_END));
    });
    size_t received = 0;
    const vm_message report = client_report(&received);
    board.join();
    EXPECT_EQ(received, (taken / output.size() + (cut != 0)) * 4096);
    ASSERT_TRUE(ended_within(10));
    EXPECT_EQ(loop_.get(), run_end::reported);
    EXPECT_EQ(value_of(report, CHANNEL_STATUS), "exit 0");
}

// What a board's agent never sends, or more of it than a report holds, is
// not passed on without end: the run ends, and its power goes.
struct stray_case {
    const char *name;
    std::string field; // sent again and again
};

const stray_case stray_cases[] = {
    {"ready_again", field_text(CHANNEL_READY)},
    {"report_without_end", field_text(CHANNEL_STATUS, "exit 0")},
};

class stray_fields : public run_loop, public ::testing::WithParamInterface<stray_case> {};

TEST_P(stray_fields, end_the_run) {
    start({});
    auto report = std::async(std::launch::async, [this] { return client_report(); });
    const size_t taken = flood(agent_, GetParam().field, 32u << 20);
    EXPECT_LT(taken, 4u << 20);
    ASSERT_TRUE(ended_within(10));
    EXPECT_EQ(loop_.get(), run_end::lost);
    EXPECT_EQ(value_of(report.get(), CHANNEL_ERROR),
              "the board's agent broke the channel: a field out of place, or a report too long; "
              "its power is cut");
}

INSTANTIATE_TEST_SUITE_P(run_loop, stray_fields, ::testing::ValuesIn(stray_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The agent says how much of the input the program took; the loop sends no
// more than the window beyond that, and reads no more from the client than
// it can hold.
TEST_F(run_loop, sends_input_as_the_board_takes_it) {
    start({});
    vm_link board{unique_fd(dup(agent_))};
    vm_message request;
    ASSERT_TRUE(read_message(board, CHANNEL_RUN, request, soon()));
    auto client = std::async(std::launch::async, [this] {
        return flood(client_, field_text(CHANNEL_INPUT, std::string(4096, 'i')), 64u << 20);
    });
    // The input that reaches the board, until nothing more comes for a while.
    const auto input_received = [&] {
        size_t received = 0;
        for (;;) {
            pollfd ready = {board.fd(), POLLIN, 0};
            if (poll(&ready, 1, 1500) <= 0 || !board.receive([&](vm_field &field) {
                    if (field.field == CHANNEL_INPUT)
                        received += field.value.size();
                }))
                return received;
        }
    };
    EXPECT_EQ(input_received(), CHANNEL_INPUT_WINDOW);
    EXPECT_LT(client.get(), 2u << 20) << "the client's input queued up for a board that took none";
    board.send(CHANNEL_TAKEN, std::to_string(CHANNEL_INPUT_WINDOW));
    ASSERT_TRUE(flush_all(board, soon()));
    EXPECT_EQ(input_received(), CHANNEL_INPUT_WINDOW);
}

// The agent ends a run at its time limit; a board that does not is ended by
// the loop a moment later: as a time limit if the board was heard after it,
// as a board that stopped answering if not.
struct limit_case {
    const char *name;
    bool alive;
    channel_field field;
    std::string value;
};

const limit_case limit_cases[] = {
    {"board_alive", true, CHANNEL_STATUS, "time-limit 1"},
    {"board_silent", false, CHANNEL_ERROR,
     "the board stopped answering: nothing came from it after the run's time limit; its power "
     "is cut"},
};

class time_limit : public run_loop, public ::testing::WithParamInterface<limit_case> {};

TEST_P(time_limit, is_kept_by_the_host) {
    start({{CHANNEL_TIME_LIMIT, "1"}});
    std::atomic<bool> over = false;
    std::thread board([&] {
        while (GetParam().alive && !over) {
            write_all(agent_, field_text(CHANNEL_ALIVE));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    const bool ended = ended_within(1 + CHANNEL_TIME_LIMIT_GRACE_SECONDS + 10);
    over = true;
    board.join();
    ASSERT_TRUE(ended) << "the run went on past its time limit";
    EXPECT_EQ(loop_.get(), run_end::lost);
    const vm_message report = client_report();
    EXPECT_EQ(value_of(report, GetParam().field), GetParam().value);
    EXPECT_TRUE(has_field(report, CHANNEL_END));
}

INSTANTIATE_TEST_SUITE_P(run_loop, time_limit, ::testing::ValuesIn(limit_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A system that shuts down ends the agent first: its silence until the power
// goes is no sign of a board that stopped answering.
TEST_F(run_loop, shutdown_is_silent_for_longer) {
    start({});
    write_all(agent_, field_text(CHANNEL_ALIVE, "stopping"));
    EXPECT_FALSE(ended_within(CHANNEL_SILENCE_SECONDS + 2));
    write_all(agent_, field_text(CHANNEL_STATUS, "exit 0") + field_text(CHANNEL_END));
    ASSERT_TRUE(ended_within(10));
    EXPECT_EQ(loop_.get(), run_end::reported);
}

} // namespace
