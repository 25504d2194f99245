// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-vm's client against a server played by the test: the client runs in
// a child with pipes of the test's for its standard input and output, and
// reads its standard input only as fast as the server takes it, reads the
// report that waits for it whatever became of its input, and bounds what it
// keeps of a report.
#include "flooding.h"
#include "vm_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace board_test;

namespace {

std::string field_text(channel_field field, const std::string &value = "") {
    char head[CHANNEL_HEAD_MAX];
    return std::string(head, channel_head(head, sizeof head, field, value.size())) + value;
}

const auto soon = [] { return vm_clock::now() + std::chrono::seconds(30); };

// A client's run: its process, the server's end of its link, and this
// test's ends of its standard input and output. The client starts its run
// when start() says so.
class client_run {
  public:
    client_run() {
        int link[2], in[2], out[2], go[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0 ||
            pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0)
            throw std::runtime_error("cannot make a client's pipes");
        pid_ = fork();
        if (pid_ == 0) {
            // Only the client's ends stay open in its process.
            for (const int fd : {link[0], in[1], out[0], go[1]})
                close(fd);
            char byte;
            if (read(go[0], &byte, 1) != 1)
                _exit(2);
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            hold_standard_streams();
            // as board-vm's main has it
            signal(SIGPIPE, SIG_IGN);
            vm_link board{unique_fd(link[1])};
            vm_message report;
            if (run_as_client(board, {{CHANNEL_RUN, ""}}, streams_for(false, ""), report))
                _exit(2);
            // The report after the run's output, a line a field.
            std::string text = "--\n";
            for (const vm_field &field : report)
                text += std::string(channel_field_names[field.field]) + "=" + field.value + "\n";
            if (write(STDOUT_FILENO, text.data(), text.size()) < 0)
                _exit(2);
            _exit(0);
        }
        for (const int fd : {link[1], in[0], out[1], go[0]})
            close(fd);
        server.reset(unique_fd(link[0]));
        input = in[1];
        output_ = out[0];
        go_ = go[1];
    }
    ~client_run() {
        for (const int fd : {input, output_, go_})
            close(fd);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    client_run(const client_run &) = delete;
    client_run &operator=(const client_run &) = delete;

    void start() {
        if (write(go_, "", 1) != 1)
            throw std::runtime_error("cannot start the client");
    }
    // What the client printed, once it has ended (or been ended, after 30
    // seconds).
    std::string printed() {
        std::string text;
        const auto deadline = soon();
        char chunk[4096];
        for (;;) {
            pollfd ready = {output_, POLLIN, 0};
            if (poll(&ready, 1, milliseconds_until(deadline)) <= 0)
                break;
            const ssize_t got = read(output_, chunk, sizeof chunk);
            if (got <= 0)
                break;
            text.append(chunk, static_cast<size_t>(got));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return text;
    }
    // Reads the run's request.
    bool take_request() {
        vm_message request;
        return read_message(server, CHANNEL_RUN, request, soon());
    }
    void report(const std::string &output) {
        server.send(CHANNEL_OUTPUT, output);
        server.send(CHANNEL_STATUS, "exit 0");
        server.send(CHANNEL_END);
        flush_all(server, soon());
    }

    vm_link server;
    int input = -1;

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    int go_ = -1;
};

// A server that has sent the report and gone before it took what the client
// sends, as one does that ends a run whose program stopped reading its
// input: the client reads the report all the same, while input still comes.
TEST(vm_client, reads_the_report_that_waits) {
    client_run run;
    run.report("y\n");
    run.server.close();
    auto feeding =
        std::async(std::launch::async, [&] { return flood(run.input, "y\n", SIZE_MAX); });
    run.start();
    EXPECT_EQ(run.printed(), "y\n--\nstatus=exit 0\nend=\n");
}

// Standard input faster than the server takes it waits in its pipe.
TEST(vm_client, reads_input_as_the_server_takes_it) {
    client_run run;
    run.start();
    ASSERT_TRUE(run.take_request());
    EXPECT_LT(flood(run.input, "y\n", 64u << 20), 2u << 20)
        << "the input queued up in the client for a server that took none";
    run.report("");
    run.server.close();
    EXPECT_EQ(run.printed(), "--\nstatus=exit 0\nend=\n");
}

TEST(vm_client, bounds_the_report) {
    client_run run;
    close(run.input);
    run.input = -1;
    run.start();
    ASSERT_TRUE(run.take_request());
    auto printed = std::async(std::launch::async, [&] { return run.printed(); });
    EXPECT_LT(flood(run.server.fd(), field_text(CHANNEL_READY), 64u << 20), 4u << 20);
    EXPECT_EQ(printed.get(), "--\nerror=the board's report is longer than " +
                                 std::to_string(CHANNEL_MESSAGE_MAX) + " bytes\n");
}

} // namespace
