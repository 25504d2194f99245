// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "launcher.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives a launcher its voice and its paths. launcher_begin keeps a pointer to the identity, and
// the functions that report a failure read the name through it before they exit. The identity is
// not copied, so it must be set before the first message and outlive the last. The path and list
// helpers use none of this state.
const launcher_identity *identity_in_use = nullptr;

} // namespace

void launcher_begin(const launcher_identity &identity) {
    identity_in_use = &identity;
}

const launcher_identity &running_launcher() {
    return *identity_in_use;
}

void die(const std::string &message) {
    fprintf(stderr, "%s: %s\n", running_launcher().name, message.c_str());
    exit(status_launcher_error);
}

void die_running(const std::string &program, int error) {
    fprintf(stderr, "%s: cannot run %s: %s\n", running_launcher().name, program.c_str(),
            strerror(error));
    exit(error == ENOENT ? status_not_found : status_cannot_run);
}

void print_and_exit(const char *text, const char *what) {
    fputs(text, stdout);
    // stdout is buffered, so a failed write may show only at the flush; without this check the
    // launcher could exit 0 with the text lost.
    if (fflush(stdout) != 0 || ferror(stdout))
        die(std::string("cannot write the ") + what + ": " + strerror(errno));
    exit(0);
}

std::string own_folder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    // readlink adds no NUL, so the length it returned bounds the text.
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

void add_list(std::string &list, const std::string &item) {
    if (!list.empty())
        list += ',';
    list += item;
}
