// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_client.h"

#include "launcher.h"
#include "vm_child.h"
#include "vm_server.h"
#include "vm_socket.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

// The signals a run passes on or ends with, through a pipe to its loop.
int signal_pipe[2] = {-1, -1};

void tell_loop(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (write(signal_pipe[1], &byte, 1) < 0) {
        // the loop has a byte to read already
    }
    errno = saved;
}

bool same_file(int a, int b) {
    struct stat first, second;
    if (fstat(a, &first) != 0 || fstat(b, &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino &&
           first.st_rdev == second.st_rdev;
}

bool closed(int fd) {
    return fcntl(fd, F_GETFD) < 0 && errno == EBADF;
}

// Which of the standard streams were closed when board-vm started; each
// then holds /dev/null, so that no descriptor of board-vm's takes its place.
struct standard_streams {
    bool closed[3];
};

const standard_streams &held_streams() {
    static const standard_streams held = [] {
        standard_streams found{};
        for (int fd = 0; fd < 3; ++fd) {
            found.closed[fd] = closed(fd);
            if (found.closed[fd]) {
                const int null = open("/dev/null", O_RDWR);
                if (null >= 0 && null != fd) {
                    dup2(null, fd);
                    close(null);
                }
            }
        }
        return found;
    }();
    return held;
}

std::string window_size() {
    winsize size{};
    if (ioctl(STDIN_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0)
        return "";
    return std::to_string(size.ws_row) + " " + std::to_string(size.ws_col);
}

// Raw mode for the run on a terminal: every key goes to the board's.
class raw_terminal {
  public:
    explicit raw_terminal(bool wanted) {
        if (!wanted || tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios raw = saved_;
        cfmakeraw(&raw);
        active_ = tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0;
    }
    ~raw_terminal() {
        restore();
    }
    void restore() {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
        active_ = false;
    }

  private:
    termios saved_{};
    bool active_ = false;
};

} // namespace

void hold_standard_streams() {
    held_streams();
}

client_streams streams_for(bool shell, const std::string &standard_output) {
    const standard_streams &held = held_streams();
    client_streams streams;
    streams.terminal = shell && !held.closed[0] && isatty(STDIN_FILENO);
    if (streams.terminal) {
        streams.words = "terminal terminal terminal";
        return streams;
    }
    std::string out = held.closed[1] ? CHANNEL_STREAM_CLOSED : CHANNEL_STREAM_PIPE;
    if (!standard_output.empty())
        out = standard_output;
    std::string err = held.closed[2] ? CHANNEL_STREAM_CLOSED : CHANNEL_STREAM_PIPE;
    // One file for both: the program writes both into one stream, so that
    // their order is its own.
    if (out == CHANNEL_STREAM_PIPE && err == CHANNEL_STREAM_PIPE &&
        same_file(STDOUT_FILENO, STDERR_FILENO))
        err = CHANNEL_STREAM_SAME;
    streams.words = std::string(held.closed[0] ? CHANNEL_STREAM_CLOSED : CHANNEL_STREAM_PIPE) +
                    " " + out + " " + err;
    return streams;
}

failure connect_to_board(vm_link &link, const std::string &server, const machine_parts &parts) {
    unique_fd connected;
    const auto serve_this_run = [&](unique_fd board_end) {
        serve_one_run(parts, std::move(board_end));
        return 0;
    };
    if (const failure failed = server.empty()
                                   ? fork_child(child_link::socket_pair, connected, serve_this_run)
                                   : connect_to_server(server, connected))
        return failed;
    link.reset(std::move(connected));
    return {};
}

failure wait_for_board(vm_link &link) {
    vm_message answer;
    // No limit: the board's turn comes when the runs before this one end.
    const bool ready = read_message(link, CHANNEL_READY, answer, vm_clock::time_point::max());
    if (has_field(answer, CHANNEL_ERROR))
        return failure(value_of(answer, CHANNEL_ERROR));
    if (!ready)
        return failure("the board-vm server ended before it served the run");
    return {};
}

failure run_as_client(vm_link &link, const vm_message &request, const client_streams &streams,
                      vm_message &report) {
    vm_message sent = request;
    // The request ends with "run": what this process's streams are goes first.
    sent.insert(sent.end() - 1, {CHANNEL_STREAMS, streams.words});
    if (streams.terminal) {
        const char *term = getenv("TERM");
        sent.insert(sent.end() - 1, {CHANNEL_TERM, term != nullptr ? term : "dumb"});
        const std::string window = window_size();
        if (!window.empty())
            sent.insert(sent.end() - 1, {CHANNEL_WINDOW, window});
    }
    // A request that the board would refuse is not sent.
    if (message_bytes(sent) > CHANNEL_MESSAGE_MAX) {
        report = {{CHANNEL_ERROR, "the run's request takes " + std::to_string(message_bytes(sent)) +
                                      " bytes, more than the board takes (" +
                                      std::to_string(CHANNEL_MESSAGE_MAX) + ")"}};
        return {};
    }
    link.send(sent);

    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return failure::from_errno("cannot make a pipe");
    struct sigaction action {};
    action.sa_handler = tell_loop;
    for (const int number : {SIGWINCH, SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
    raw_terminal terminal(streams.terminal);

    report.clear();
    size_t report_size = 0;
    bool input_open = !held_streams().closed[0];
    // Until the board's end stops taking what is sent: its report may still
    // wait to be read.
    bool sending = true;
    bool whole = false;
    failure failed_output;
    const auto pass = [&](int fd, const std::string &text) {
        if (!failed_output)
            failed_output = write_whole(fd, text, "cannot pass on the run's output");
    };
    while (!whole) {
        if (sending && !link.flush())
            sending = false;
        // Standard input is read only as fast as the board takes it.
        const bool reading = input_open && sending && link.queued() < link_queue_small;
        pollfd ready[3] = {
            {link.fd(), static_cast<short>(POLLIN | (sending && link.pending() ? POLLOUT : 0)), 0},
            {reading ? STDIN_FILENO : -1, POLLIN, 0},
            {signal_pipe[0], POLLIN, 0},
        };
        if (poll(ready, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready[2].revents != 0) {
            unsigned char number = 0;
            while (read(signal_pipe[0], &number, 1) == 1) {
                if (number == SIGWINCH) {
                    if (streams.terminal && !window_size().empty())
                        link.send(CHANNEL_RESIZE, window_size());
                    continue;
                }
                // Ended from outside: the board goes with this run.
                terminal.restore();
                signal(number, SIG_DFL);
                raise(number);
                _exit(128 + number);
            }
        }
        if (ready[1].revents != 0) {
            char chunk[4096];
            const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
            if (got > 0) {
                link.send(CHANNEL_INPUT, std::string_view(chunk, static_cast<size_t>(got)));
            } else if (got == 0 || errno != EINTR) {
                link.send(CHANNEL_INPUT);
                input_open = false;
            }
        }
        if (ready[0].revents != 0) {
            const bool open = link.receive([&](vm_field &field) {
                if (whole)
                    return;
                if (field.field == CHANNEL_OUTPUT) {
                    pass(STDOUT_FILENO, field.value);
                } else if (field.field == CHANNEL_ERRORS) {
                    pass(STDERR_FILENO, field.value);
                } else if ((report_size += CHANNEL_HEAD_MAX + field.value.size()) >
                           CHANNEL_MESSAGE_MAX) {
                    // What came of it is no report.
                    report = {{CHANNEL_ERROR, "the board's report is longer than " +
                                                  std::to_string(CHANNEL_MESSAGE_MAX) + " bytes"}};
                    whole = true;
                } else {
                    whole = field.field == CHANNEL_END;
                    report.push_back(std::move(field));
                }
            });
            if (!open && !whole)
                break;
        }
    }
    terminal.restore();
    if (!whole && !has_field(report, CHANNEL_ERROR))
        report.push_back({CHANNEL_ERROR, "the board was lost during the run"});
    // The run goes on without its output, and says so once it has ended.
    if (failed_output)
        fprintf(stderr, "%s: %s\n", running_launcher().name, failed_output.message().c_str());
    return {};
}
