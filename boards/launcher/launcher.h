// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// What the two launchers, board-sim and board-vm, do alike: who is speaking,
// how a failure is said, and where the files they need are.
#pragma once

#include <string>

// Exit statuses of the launchers' own, apart from any the tool may give.
inline constexpr int status_launcher_error = 125;
inline constexpr int status_cannot_run = 126;
inline constexpr int status_not_found = 127;

// The launcher that is running: its name in messages, its help and version.
struct launcher_identity {
    const char *name;
    const char *usage; // the short text that `NAME` alone prints
    const char *help;
    const char *version;
};

// Names the running launcher; called first in main.
void launcher_begin(const launcher_identity &identity);
const launcher_identity &running_launcher();

// Says what went wrong on one line in the launcher's own name and exits
// with 125.
[[noreturn]] void die(const std::string &message);
// A program that cannot be started: 127 when it is not found, else 126.
[[noreturn]] void die_running(const std::string &program, int error);
// Prints a text of the launcher's own and exits, or says why it could not.
[[noreturn]] void print_and_exit(const char *text, const char *what);

// The folder of the running launcher, where the files it needs lie beside it.
std::string own_folder();
// `path` from the current folder, for a program that runs elsewhere.
std::string absolute(const std::string &path);
bool exists(const std::string &path);
// Adds `item` to a comma-separated list of rules.
void add_list(std::string &list, const std::string &item);
