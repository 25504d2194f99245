// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "launcher_support.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// Small path and list helpers that hold no state. own_folder falls back to the current folder when
// the link cannot be read, whereas absolute ends the launcher through die if that folder cannot be
// found.
std::string own_folder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    // readlink adds no terminator, so the string is built from the returned length.
    std::string exe(path, static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

std::string absolute(const std::string &path) {
    if (path.empty() || path[0] == '/')
        return path;
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr)
        die(std::string("cannot find the current folder: ") + strerror(errno));
    return std::string(here) + "/" + path;
}

bool exists(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

void add_list(std::string &list, const char *item) {
    if (!list.empty())
        list += ',';
    list += item;
}
