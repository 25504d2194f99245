// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_socket.h"

#include "launcher.h"
#include "path_walk.h"
#include "rule_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

sockaddr_un socket_address(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        die("socket path too long: " + path);
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return address;
}

bool trusted_user(uid_t user) {
    return user == geteuid() || user == 0;
}

bool peer_user(int fd, uid_t *user) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    *user = peer.uid;
    return true;
}

int connect_to_server(const std::string &path) {
    const sockaddr_un address = socket_address(path);
    walked_path walked;
    char refused[message_size];
    if (!path_walk(&walked, absolute(path).c_str(), path_trust::own_or_root, false,
                   "the board-vm server's socket", refused)) {
        if (refused[0] != '\0')
            die(refused);
        die("no board-vm server on " + path + ": " + strerror(errno));
    }
    const bool there = walked.exists;
    path_walk_end(&walked);
    if (!there)
        die("no board-vm server on " + path + ": " + strerror(ENOENT));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        die("no board-vm server on " + path + ": " + strerror(errno));
    uid_t user = 0;
    if (!peer_user(fd, &user))
        die("cannot tell who serves " + path + ": " + strerror(errno));
    if (!trusted_user(user))
        die("the board-vm server on " + path + " runs as user " + std::to_string(user) +
            ", not as you or root; nothing is sent to it");
    return fd;
}
