// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// What the two launchers, board-sim and board-vm, do alike.
#pragma once

#include <string>

// Says what went wrong on one line in the launcher's own name and exits with
// 125; each launcher defines it.
[[noreturn]] void die(const std::string &message);

// The folder of the running launcher, where the files it needs lie beside it.
std::string own_folder();
// `path` from the current folder, for a program that runs elsewhere.
std::string absolute(const std::string &path);
bool exists(const std::string &path);
// Adds `item` to a comma-separated list of rules.
void add_list(std::string &list, const char *item);
