// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_link.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

// Carries fields over a non-blocking descriptor and gives poll loops the helpers to wait on it.
// send() only frames a field into out_; flush() moves those bytes out as far as the descriptor
// allows. receive() runs the bytes it reads through reader_ and gathers a value in value_ until
// its field is whole, so a field may span several calls. flush_all() and read_message() build
// blocking exchanges from these, with one deadline for the whole exchange.
size_t message_bytes(const vm_message &message) {
    size_t size = 0;
    for (const vm_field &item : message)
        size += CHANNEL_HEAD_MAX + item.value.size();
    return size;
}

std::string value_of(const vm_message &message, channel_field field) {
    for (const vm_field &item : message)
        if (item.field == field)
            return item.value;
    return "";
}

// Tells a field that came with an empty value from one that is absent; value_of() returns "" for
// both.
bool has_field(const vm_message &message, channel_field field) {
    for (const vm_field &item : message)
        if (item.field == field)
            return true;
    return false;
}

vm_link::vm_link(unique_fd fd) {
    reset(std::move(fd));
}

void vm_link::close() {
    fd_.reset();
    out_.clear();
    written_ = 0;
}

void vm_link::reset(unique_fd fd) {
    // Bytes still queued for the old descriptor go first, and the half-read field below with them;
    // otherwise the new peer's stream would start in the middle of a field.
    close();
    fd_ = std::move(fd);
    channel_reader_init(&reader_);
    value_.clear();
    if (fd_)
        fcntl(fd_.get(), F_SETFL, fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
}

void vm_link::send(channel_field field, std::string_view value) {
    char head[CHANNEL_HEAD_MAX];
    out_.append(head, channel_head(head, sizeof head, field, value.size()));
    out_.append(value);
}

void vm_link::send(const vm_message &message) {
    for (const vm_field &item : message)
        send(item.field, item.value);
}

bool vm_link::flush() {
    while (written_ < out_.size()) {
        const ssize_t put = write(fd_.get(), out_.data() + written_, out_.size() - written_);
        if (put < 0 && errno == EINTR)
            continue;
        // A full descriptor is no failure: with 100 bytes queued and 60 taken, written_ stays at
        // 60 and the next flush() goes on with the other 40.
        if (put < 0 && errno == EAGAIN)
            break;
        if (put <= 0)
            return false;
        written_ += static_cast<size_t>(put);
    }
    if (written_ == out_.size()) {
        out_.clear();
        written_ = 0;
    }
    return true;
}

bool vm_link::receive(const std::function<void(vm_field &)> &on_field) {
    char chunk[65536];
    ssize_t got;
    do
        got = read(fd_.get(), chunk, sizeof chunk);
    while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN)
        return true;
    if (got <= 0)
        return false;
    for (size_t at = 0;;) {
        channel_event event;
        at += channel_take(&reader_, chunk + at, static_cast<size_t>(got) - at, &event);
        if (event.kind == CHANNEL_MORE)
            return true;
        if (event.kind == CHANNEL_BAD)
            return false;
        if (event.kind == CHANNEL_PIECE) {
            value_.append(event.piece, event.length);
            continue;
        }
        vm_field field = {event.field, std::move(value_)};
        // A moved-from string has an unspecified value, so it is emptied before the next field's
        // pieces are appended.
        value_.clear();
        on_field(field);
    }
}

int milliseconds_until(vm_clock::time_point deadline) {
    if (deadline == vm_clock::time_point::max())
        return -1;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - vm_clock::now());
    // A deadline 5 ms past gives -5, which poll() would take as no time limit; the clamp makes it
    // 0.
    return static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
}

namespace {

// Waits until fd is ready for `events`; false on the deadline or an error.
bool wait_for(int fd, short events, vm_clock::time_point deadline) {
    for (;;) {
        pollfd ready = {fd, events, 0};
        const int got = poll(&ready, 1, milliseconds_until(deadline));
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0;
    }
}

} // namespace

bool flush_all(vm_link &link, vm_clock::time_point deadline) {
    while (link.pending()) {
        if (!link.flush())
            return false;
        if (!link.pending())
            break;
        if (!wait_for(link.fd(), POLLOUT, deadline))
            return false;
    }
    return true;
}

bool read_message(vm_link &link, channel_field last, vm_message &message,
                  vm_clock::time_point deadline) {
    bool whole = false;
    // Fields already in `message` count towards the limit too.
    size_t size = message_bytes(message);
    while (!whole) {
        if (size > CHANNEL_MESSAGE_MAX || !wait_for(link.fd(), POLLIN, deadline))
            return false;
        // Fields that came after `last` are kept too, for the caller.
        if (!link.receive([&](vm_field &field) {
                // The field that crosses the limit is kept, and the rest of that read is dropped.
                if (size > CHANNEL_MESSAGE_MAX)
                    return;
                whole = whole || field.field == last;
                size += CHANNEL_HEAD_MAX + field.value.size();
                message.push_back(std::move(field));
            }))
            return whole && size <= CHANNEL_MESSAGE_MAX;
    }
    return size <= CHANNEL_MESSAGE_MAX;
}
