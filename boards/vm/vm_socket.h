// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The Unix socket that a board-vm server and its clients meet on, and who
// may be at either end of it: the server's own user and root, no one else.
// A run sends its state, its arguments and its input, and a server runs
// them as root on its board, so neither end trusts another user's.
#pragma once

#include <string>
#include <sys/types.h>
#include <sys/un.h>

// The address of the socket at `path`; dies when the path is too long for one.
sockaddr_un socket_address(const std::string &path);

// Whether `user` may be at the other end: this process's user, or root.
bool trusted_user(uid_t user);

// The user of the process at the other end of a connected socket, as the
// kernel saw it when that end connected or began to listen.
bool peer_user(int fd, uid_t *user);

// Connects to the server at `path`, refusing before anything is sent a
// socket, a folder on its way or a link that belongs to another user than
// this one or root, and a server that runs as another user (the socket may
// have been replaced between the look and the connect). Dies with a
// message that names the path and the other user when it is refused, or
// when there is no server there.
int connect_to_server(const std::string &path);
