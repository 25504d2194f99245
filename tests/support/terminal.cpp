// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "terminal.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace board_test {

// Runs a program on a new pseudo-terminal and plays a script of steps against it. The child makes
// the terminal its controlling one and its standard streams, then executes the program. The parent
// gathers output into the screen and plays each step once its text appears, until the terminal
// closes or 60 seconds pass. It then reaps the child and records its status.
terminal_result run_on_terminal(const std::vector<std::string> &argv,
                                const std::vector<std::string> &environment, unsigned short rows,
                                unsigned short columns, const std::vector<terminal_step> &steps) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("cannot make a terminal");
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    ioctl(master, TIOCSWINSZ, &size);
    const std::string slave = ptsname(master);
    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("cannot fork");
    if (child == 0) {
        // Only a session leader without a controlling terminal can take one, so this must precede
        // TIOCSCTTY.
        setsid();
        const int fd = open(slave.c_str(), O_RDWR);
        if (fd < 0)
            _exit(126);
        ioctl(fd, TIOCSCTTY, 0);
        for (int stream = 0; stream < 3; ++stream)
            dup2(fd, stream);
        for (const std::string &variable : environment)
            putenv(const_cast<char *>(variable.c_str()));
        std::vector<char *> words;
        for (const std::string &word : argv)
            words.push_back(const_cast<char *>(word.c_str()));
        words.push_back(nullptr);
        execvp(words[0], words.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    terminal_result result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t step = 0;
    // What answers a step comes after it: each looks only at what follows.
    size_t from = 0;
    for (;;) {
        // Steps are tried before reading, so an empty wait_for matches at once, and one pass can
        // play several such steps.
        while (step < steps.size() &&
               result.screen.find(steps[step].wait_for, from) != std::string::npos) {
            if (steps[step].rows != 0) {
                size.ws_row = steps[step].rows;
                size.ws_col = steps[step].columns;
                // The kernel tells the terminal's foreground programs.
                ioctl(master, TIOCSWINSZ, &size);
            }
            if (!steps[step].keys.empty() &&
                write(master, steps[step].keys.data(), steps[step].keys.size()) < 0)
                break;
            from = result.screen.size();
            ++step;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            result.timed_out = true;
            kill(child, SIGKILL);
            break;
        }
        pollfd ready = {master, POLLIN, 0};
        // The 200 ms limit brings a silent program back to the deadline check above.
        if (poll(&ready, 1, 200) <= 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(master, chunk, sizeof chunk);
        // Every other end of the terminal is closed: the program has ended.
        if (got <= 0)
            break;
        result.screen.append(chunk, static_cast<size_t>(got));
    }
    // Hangs up the terminal before waitpid, which blocks until the child ends.
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    take_status(result, status);
    // A program that ends before its last step was played also counts as timed out, however soon
    // it ended.
    if (step < steps.size())
        result.timed_out = true;
    return result;
}

} // namespace board_test
