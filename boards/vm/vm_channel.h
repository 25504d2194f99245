// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The messages between board-vm, its server and the board's agent: fields
// "NAME LENGTH\n" and LENGTH bytes; a field named "end" closes a message.
#pragma once

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using vm_message = std::vector<std::pair<std::string, std::string>>;

// Goes round again after a short write, from the first byte not yet taken. On false, part of the
// data may already have gone, so the stream may stand in the middle of a field.
inline bool vm_write_all(int fd, const char *data, size_t length) {
    while (length > 0) {
        const ssize_t put = write(fd, data, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        length -= static_cast<size_t>(put);
    }
    return true;
}

// A field {"log", "ab"} goes as "log 2\nab". No closing field is added: without an "end" in the
// message, vm_read_message at the other end goes on waiting. A name must hold no space or newline,
// since the reader splits the head there.
inline bool vm_write_message(int fd, const vm_message &message) {
    std::string bytes;
    for (const auto &[name, value] : message)
        bytes += name + " " + std::to_string(value.size()) + "\n" + value;
    return vm_write_all(fd, bytes.data(), bytes.size());
}

// Reads fields until "end"; false on a closed channel, a bad field or after
// `seconds` without the whole message.
inline bool vm_read_message(int fd, vm_message &message, int seconds) {
    // One deadline holds for the whole message: bytes that trickle in do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string pending;
    message.clear();
    for (;;) {
        // Take every whole field out of what has come so far.
        for (;;) {
            const size_t newline = pending.find('\n');
            if (newline == std::string::npos)
                break;
            const size_t space = pending.find(' ');
            if (space == std::string::npos || space > newline)
                return false;
            const std::string name = pending.substr(0, space);
            size_t length = 0;
            try {
                length = std::stoul(pending.substr(space + 1, newline - space - 1));
            } catch (...) {
                return false;
            }
            // The head stays in pending until its value is whole, and is parsed again after the
            // next read: "log 5\nab" is 8 bytes of 11, so it waits for three more.
            if (pending.size() < newline + 1 + length)
                break;
            message.emplace_back(name, pending.substr(newline + 1, length));
            pending.erase(0, newline + 1 + length);
            // The "end" field is itself kept in the message. Bytes read past it go with pending,
            // so the start of a next message sent at once can be lost.
            if (name == "end")
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd channel = {fd, POLLIN, 0};
        const int ready = poll(&channel, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char chunk[65536];
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        pending.append(chunk, static_cast<size_t>(got));
    }
}

inline bool vm_has(const vm_message &message, const std::string &name) {
    for (const auto &field : message)
        if (field.first == name)
            return true;
    return false;
}

// The first field of that name wins. An absent field and an empty one both give "", and vm_has
// tells them apart.
inline std::string vm_value(const vm_message &message, const std::string &name) {
    for (const auto &field : message)
        if (field.first == name)
            return field.second;
    return "";
}
