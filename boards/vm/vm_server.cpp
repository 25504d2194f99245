// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_server.h"

#include "launcher.h"
#include "vm_child.h"
#include "vm_machine.h"
#include "vm_run.h"
#include "vm_socket.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

// The server's socket, for the signal handler that removes it.
char served_path[sizeof(sockaddr_un::sun_path)];

// Ended from outside: the socket goes, and the board with the server (qemu
// dies with the process that powers it).
void end_server(int) {
    unlink(served_path);
    _exit(0);
}

void answer(vm_link &client, const std::string &error) {
    client.send(CHANNEL_ERROR, error);
    client.send(CHANNEL_END);
    flush_all(client, vm_clock::now() + std::chrono::seconds(CHANNEL_REQUEST_SECONDS));
}

// Gives a client its turn and reads its request; answers the client that
// sends none in time, or one longer than a request may be.
bool take_request(vm_link &client, vm_message &request) {
    client.send(CHANNEL_READY);
    const auto deadline = vm_clock::now() + std::chrono::seconds(CHANNEL_REQUEST_SECONDS);
    if (flush_all(client, deadline) && read_message(client, CHANNEL_RUN, request, deadline))
        return true;
    if (message_bytes(request) > CHANNEL_MESSAGE_MAX)
        answer(client, "the request is longer than the board takes (" +
                           std::to_string(CHANNEL_MESSAGE_MAX) + " bytes)");
    else
        answer(client,
               "no whole request within " + std::to_string(CHANNEL_REQUEST_SECONDS) + " seconds");
    return false;
}

enum class served { run, quit };

// A client's turn: it takes its state now, and has a short time to say what
// it wants, so that a silent one holds the others no longer. A board that has
// gone since it was booted is booted again for the run, and the run's report
// reaches the client before the next one's turn.
served serve_run(board_machine &machine, const machine_parts &parts, vm_link &client) {
    vm_message request;
    if (!take_request(client, request))
        return served::run;
    if (has_field(request, CHANNEL_QUIT)) {
        client.send(CHANNEL_END);
        flush_all(client, vm_clock::now() + std::chrono::seconds(1));
        return served::quit;
    }
    if (machine.ended_by_itself() || !machine.up()) {
        if (const failure failed = machine.boot(parts)) {
            answer(client, failed.message());
            return served::run;
        }
    }
    run_once(machine, client, request);
    flush_all(client, vm_clock::now() + std::chrono::seconds(CHANNEL_REPORT_SECONDS));
    return served::run;
}

// The server's own process: boots the board, tells the caller at `up`
// whether it is up, and serves the clients of `listener` until it is ended;
// returns only when there is no board to serve, with the exit status.
int keep_board(const machine_parts &parts, const std::string &path, const unique_fd &listener,
               unique_fd up) {
    setsid();
    signal(SIGPIPE, SIG_IGN);
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        signal(number, end_server);
    board_machine machine;
    if (const failure failed = machine.boot(parts)) {
        unlink(path.c_str());
        // A caller that is gone does not see why.
        static_cast<void>(write_whole(up.get(), failed.message(), "the caller"));
        return status_launcher_error;
    }
    if (write_whole(up.get(), "up", "the caller"))
        return status_launcher_error;
    up.reset();
    // Nothing of the caller's is held open: a test runner waits for its pipes.
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd)
        dup2(null, fd);
    close(null);
    for (;;) {
        // A board that ended while idle is seen here; the next client gets
        // a fresh one.
        pollfd waiting[2] = {{listener.get(), POLLIN, 0}, {machine.agent.fd(), POLLIN, 0}};
        const int ready = poll(waiting, 2, CHANNEL_IDLE_SECONDS * 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        // A server whose test run was cut off does not keep a board forever.
        if (ready == 0)
            end_server(0);
        // An idle board says nothing: what it says now is discarded, and a
        // board whose channel ends is gone.
        if (waiting[1].revents != 0 && !machine.ended_by_itself() &&
            !machine.agent.receive([](vm_field &) {}))
            machine.cut_power();
        if (waiting[0].revents == 0)
            continue;
        vm_link client(unique_fd(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)));
        if (!client.open())
            continue;
        if (const failure refused = check_client(client.fd(), path)) {
            answer(client, refused.message());
            continue;
        }
        if (serve_run(machine, parts, client) == served::quit)
            end_server(0);
    }
}

} // namespace

void serve_one_run(const machine_parts &parts, unique_fd client_end) {
    // A key that ends the client ends it alone: its board goes when it does.
    for (const int number : {SIGINT, SIGQUIT, SIGTSTP})
        signal(number, SIG_IGN);
    vm_link client(std::move(client_end));
    board_machine machine;
    if (const failure failed = machine.boot(parts)) {
        answer(client, failed.message());
        return;
    }
    serve_run(machine, parts, client);
}

failure serve(const machine_parts &parts, const std::string &path) {
    unique_fd listener;
    if (const failure failed = listen_at(path, listener))
        return failed;
    snprintf(served_path, sizeof served_path, "%s", path.c_str());
    // The server goes to the background first, so that qemu is its child
    // and it sees the board stop; the caller waits until the board is up.
    const auto server = [&](unique_fd up) {
        return keep_board(parts, path, listener, std::move(up));
    };
    unique_fd told;
    if (const failure failed = fork_child(child_link::pipe, told, server))
        return failed;
    std::string said;
    static_cast<void>(read_whole(told.get(), said, "the server"));
    if (said == "up")
        return {};
    return failure(said.empty() ? "the server ended before the board was up" : said);
}

failure quit_server(const std::string &path) {
    unique_fd connected;
    if (const failure failed = connect_to_server(path, connected))
        return failed;
    vm_link server(std::move(connected));
    server.send(CHANNEL_QUIT);
    server.send(CHANNEL_RUN);
    vm_message reply;
    const auto deadline = vm_clock::now() + std::chrono::seconds(CHANNEL_REPORT_SECONDS);
    // A server that refused this client has said why and let it go, maybe
    // before the request reached it: its answer is read all the same.
    const bool sent = flush_all(server, deadline);
    const bool answered = read_message(server, CHANNEL_END, reply, deadline) && sent;
    if (has_field(reply, CHANNEL_ERROR))
        return failure(value_of(reply, CHANNEL_ERROR));
    if (!answered)
        return failure("the board-vm server on " + path + " did not answer");
    return {};
}
