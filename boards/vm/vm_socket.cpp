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
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

failure socket_address(const std::string &path, sockaddr_un &address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return failure("socket path too long: " + path);
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    return {};
}

// As connect(2): false with errno set.
bool connect_to(const sockaddr_un &address, unique_fd &connected) {
    unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || connect(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return false;
    connected = std::move(fd);
    return true;
}

// Whether `user` may be at the other end: this process's user, or root.
bool trusted_user(uid_t user) {
    return user == geteuid() || user == 0;
}

// The user of the process at the other end of a connected socket, as the
// kernel saw it when that end connected or began to listen.
bool peer_user(int fd, uid_t *user) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    *user = peer.uid;
    return true;
}

} // namespace

failure connect_socket(const std::string &path, unique_fd &connected) {
    sockaddr_un address;
    if (const failure failed = socket_address(path, address))
        return failed;
    if (!connect_to(address, connected))
        return failure::from_errno("cannot connect to " + path);
    return {};
}

failure connect_to_server(const std::string &path, unique_fd &connected) {
    sockaddr_un address;
    if (const failure failed = socket_address(path, address))
        return failed;
    const std::string absent = "no board-vm server on " + path;
    walked_path walked;
    char refused[message_size];
    if (!path_walk(&walked, absolute(path).c_str(), path_trust::own_or_root, false,
                   "the board-vm server's socket", refused))
        return failure::refused_or_errno(refused, absent);
    const bool there = walked.exists;
    path_walk_end(&walked);
    if (!there)
        return failure(absent + ": " + strerror(ENOENT));
    unique_fd fd;
    if (!connect_to(address, fd))
        return failure::from_errno(absent);
    uid_t user = 0;
    if (!peer_user(fd.get(), &user))
        return failure::from_errno("cannot tell who serves " + path);
    if (!trusted_user(user))
        return failure("the board-vm server on " + path + " runs as user " + std::to_string(user) +
                       ", not as you or root; nothing is sent to it");
    connected = std::move(fd);
    return {};
}

failure listen_at(const std::string &path, unique_fd &listener) {
    sockaddr_un address;
    if (const failure failed = socket_address(path, address))
        return failed;
    // Served where its clients connect: on no link or folder on the way
    // that is not this user's or root's, where it would be another user's
    // to take over. Walked so, the path leads where it led when walked.
    walked_path walked;
    char refused[message_size];
    if (!path_walk(&walked, absolute(path).c_str(), path_trust::own_or_root, false,
                   "the board-vm server's socket", refused))
        return failure::refused_or_errno(refused, "cannot listen on " + path);
    char walked_to[PATH_MAX];
    walked_file(&walked, walked_to);
    path_walk_end(&walked);
    const std::string at = walked_to;
    if (const failure failed = socket_address(at, address))
        return failed;
    struct stat status;
    // A link, though its own, is no socket: the server ends by removing it.
    const bool link = lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
    if (link || lstat(at.c_str(), &status) == 0) {
        if (link || !S_ISSOCK(status.st_mode))
            return failure(path + " is not a socket; it is left as it is");
        unique_fd probe;
        if (connect_to(address, probe))
            return failure("a board-vm server already serves " + path);
        if (errno != ECONNREFUSED)
            return failure::from_errno("cannot tell whether a server serves " + path);
        unlink(at.c_str());
    }
    unique_fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Only this user may connect, whatever the caller's umask: a run on the
    // board is root's there. The mode is the socket's from the start.
    const mode_t umask_before = umask(0177);
    const bool bound =
        fd && bind(fd.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    const int bind_errno = errno;
    umask(umask_before);
    errno = bind_errno;
    if (!bound || listen(fd.get(), 64) != 0)
        return failure::from_errno("cannot listen on " + path);
    listener = std::move(fd);
    return {};
}

failure check_client(int fd, const std::string &path) {
    uid_t user = 0;
    const bool known = peer_user(fd, &user);
    if (known && trusted_user(user))
        return {};
    const std::string served =
        geteuid() == 0 ? "root" : "user " + std::to_string(geteuid()) + " and root";
    return failure("the board-vm server on " + path + " serves only " + served + ", not " +
                   (known ? "user " + std::to_string(user) : "a client it cannot name"));
}
