// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-vm's boot of a board against a stand-in for qemu: this program
// itself, run as qemu-system-arm from a folder put first on PATH. A qemu that
// ends once its ports are connected is seen to have ended, and is not
// signalled after it has been waited for, when its pid may be another
// process's. Every signal this process sends is seen on its way.
#include "vm_machine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<pid_t, int>> signals_sent;

// The path of the port `id` on qemu's command line.
std::string port_path(int argc, char **argv, const std::string &id) {
    const std::string start = "socket,id=" + id + ",path=";
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], start.c_str(), start.size()) == 0) {
            const std::string rest = argv[i] + start.size();
            return rest.substr(0, rest.find(','));
        }
    return "";
}

int listen_on(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
        _exit(2);
    return fd;
}

// Whether the process `pid` has ended and waits to be waited for.
bool ended_unwaited(pid_t pid) {
    char path[64], stat[512] = "";
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *file = fopen(path, "r");
    if (file == nullptr)
        return false;
    const bool read = fgets(stat, sizeof stat, file) != nullptr;
    fclose(file);
    const char *state = strrchr(stat, ')');
    return read && state != nullptr && strncmp(state, ") Z", 3) == 0;
}

// As qemu that ends once both ports are connected: a child of its own holds
// them open until its end can be waited for, so that the end comes first.
[[noreturn]] void stand_in_for_qemu(int argc, char **argv) {
    const int agent = listen_on(port_path(argc, argv, "agent"));
    const int power = listen_on(port_path(argc, argv, "power"));
    int connected[2];
    if (pipe(connected) != 0)
        _exit(2);
    const pid_t qemu = getpid();
    if (fork() == 0) {
        const int held[2] = {accept(agent, nullptr, nullptr), accept(power, nullptr, nullptr)};
        if (held[0] < 0 || held[1] < 0 || write(connected[1], "c", 1) != 1)
            _exit(2);
        while (!ended_unwaited(qemu))
            usleep(10000);
        _exit(0);
    }
    char byte;
    _exit(read(connected[0], &byte, 1) == 1 ? 0 : 2);
}

// Run as qemu-system-arm, this program is the stand-in, before any test.
[[gnu::constructor]] void run_as_qemu(int argc, char **argv, char **) {
    if (strcmp(program_invocation_short_name, "qemu-system-arm") == 0)
        stand_in_for_qemu(argc, argv);
}

} // namespace

extern "C" int kill(pid_t pid, int number) noexcept {
    signals_sent.emplace_back(pid, number);
    return static_cast<int>(syscall(SYS_kill, pid, number));
}

namespace {

TEST(vm_boot, qemu_that_ends_is_not_signalled_after_it) {
    char pattern[] = "/tmp/vm-boot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern, qemu = folder + "/qemu-system-arm";
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    ASSERT_EQ(symlink(std::string(self, static_cast<size_t>(length)).c_str(), qemu.c_str()), 0);
    const char *path = getenv("PATH");
    const std::string path_before = path != nullptr ? path : "/usr/bin:/bin";
    setenv("PATH", (folder + ":" + path_before).c_str(), 1);

    board_machine machine;
    machine_parts parts;
    parts.image = folder;
    const failure failed = machine.boot(parts);
    setenv("PATH", path_before.c_str(), 1);
    unlink(qemu.c_str());
    rmdir(folder.c_str());

    EXPECT_EQ(failed.message(), "qemu-system-arm ended before the board was up");
    EXPECT_FALSE(machine.up());
    EXPECT_TRUE(signals_sent.empty()) << "a signal to pid " << signals_sent.front().first;
}

} // namespace
