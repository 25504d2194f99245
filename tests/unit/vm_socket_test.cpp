// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-vm's sockets: a path too long for a socket's address is refused by
// each way of reaching a socket, never cut short to reach, or replace, the
// socket that its first bytes name.
#include "vm_socket.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

struct reach_case {
    const char *name;
    std::function<failure(const std::string &path, unique_fd &fd)> reach;
};

void PrintTo(const reach_case &c, std::ostream *stream) {
    *stream << c.name;
}

const reach_case reach_cases[] = {
    {"connect", connect_socket},
    {"connect_to_server", connect_to_server},
    {"listen", listen_at},
};

class too_long : public ::testing::TestWithParam<reach_case> {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/vm-socket-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // As long as an address holds: its last byte is the NUL.
        const size_t most = sizeof(sockaddr_un::sun_path) - 1;
        listening_ = folder_ + "/" + std::string(most - folder_.size() - 1, 's');
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        listening_.copy(address.sun_path, most);
        listener_.reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(bind(listener_.get(), reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener_.get(), 4), 0);
        ASSERT_EQ(stat(listening_.c_str(), &socket_), 0);
    }
    void TearDown() override {
        unlink(listening_.c_str());
        rmdir(folder_.c_str());
    }

    std::string folder_, listening_;
    unique_fd listener_;
    struct stat socket_;
};

TEST_P(too_long, is_refused) {
    const std::string path = listening_ + "-and-more";
    unique_fd fd;
    const failure failed = GetParam().reach(path, fd);
    EXPECT_EQ(failed.message(), "socket path too long: " + path);
    EXPECT_FALSE(fd);
    pollfd waiting = {listener_.get(), POLLIN, 0};
    EXPECT_EQ(poll(&waiting, 1, 0), 0) << "a connection reached the socket of the path cut short";
    struct stat status;
    ASSERT_EQ(stat(listening_.c_str(), &status), 0);
    EXPECT_EQ(status.st_ino, socket_.st_ino) << "the socket of the path cut short was replaced";
}

INSTANTIATE_TEST_SUITE_P(vm_socket, too_long, ::testing::ValuesIn(reach_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
