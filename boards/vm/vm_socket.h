// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-vm's Unix sockets: the one that a board-vm server and its clients
// meet on, and who may be at either end of it (the server's own user and
// root, no one else), and the board's serial ports that qemu listens on. A
// run sends its state, its arguments and its input, and a server runs them
// as root on its board, so neither end trusts another user's.
#pragma once

#include "vm_descriptor.h"

#include <string>

// Connects to the socket at `path`; fails, with the path and the reason,
// while nobody listens there.
failure connect_socket(const std::string &path, unique_fd &connected);

// Connects to the server at `path`, refusing before anything is sent a
// socket, a folder on its way or a link that belongs to another user than
// this one or root, and a server that runs as another user (the socket may
// have been replaced between the look and the connect). Fails with a
// message that names the path and the other user when it is refused, or
// when there is no server there.
failure connect_to_server(const std::string &path, unique_fd &connected);

// Takes the socket's place at `path` and listens there, for this user
// alone, refusing anything in its place but a socket nobody answers on.
failure listen_at(const std::string &path, unique_fd &listener);

// Whether the client connected at `fd` to the server's socket at `path` may
// be served: it runs as the server's user or as root. Fails with what such a
// client is told.
failure check_client(int fd, const std::string &path);
