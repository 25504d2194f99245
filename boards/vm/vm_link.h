// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The board's channel (channel/board_channel.h) over one descriptor, for
// board-vm's poll loops: fields are queued and written as the descriptor
// takes them, and read back whole, so that no side blocks the other.
#pragma once

#include "board_channel.h"
#include "vm_descriptor.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct vm_field {
    channel_field field;
    std::string value;
};
using vm_message = std::vector<vm_field>;

// What a message counts against CHANNEL_MESSAGE_MAX.
size_t message_bytes(const vm_message &message);

// The value of the first `field` of a message, or "" without one.
std::string value_of(const vm_message &message, channel_field field);
bool has_field(const vm_message &message, channel_field field);

class vm_link {
  public:
    explicit vm_link(unique_fd fd = unique_fd());
    vm_link(const vm_link &) = delete;
    vm_link &operator=(const vm_link &) = delete;

    int fd() const {
        return fd_.get();
    }
    bool open() const {
        return static_cast<bool>(fd_);
    }
    void close();
    // Takes over another descriptor.
    void reset(unique_fd fd);

    void send(channel_field field, std::string_view value = {});
    void send(const vm_message &message);
    // Whether queued bytes wait for the descriptor, and how many.
    bool pending() const {
        return written_ < out_.size();
    }
    size_t queued() const {
        return out_.size() - written_;
    }
    // Writes what the descriptor takes now; false once it is broken.
    bool flush();
    // Reads what the descriptor has now, at most one chunk, and hands on
    // each whole field; false at the link's end or on bytes that are no
    // field. A caller that is behind reads no more, and the peer waits.
    bool receive(const std::function<void(vm_field &)> &on_field);

  private:
    unique_fd fd_;
    channel_reader reader_;
    std::string value_;
    std::string out_;
    size_t written_ = 0;
};

// A link's queue is small below this: a reader that feeds one link from
// another reads only while the other's queue is small.
inline constexpr size_t link_queue_small = 64 * 1024;

using vm_clock = std::chrono::steady_clock;

// Waits until everything queued is written; false on a broken link or when
// `deadline` passes.
bool flush_all(vm_link &link, vm_clock::time_point deadline);
// Reads fields until one named `last`, which is kept too, and so are those
// that came in the same read after it; false on a broken link, a bad field,
// a message longer than CHANNEL_MESSAGE_MAX (its last field is kept, so that
// message_bytes() tells), or when `deadline` passes.
bool read_message(vm_link &link, channel_field last, vm_message &message,
                  vm_clock::time_point deadline);
// Milliseconds from now to `deadline` for poll(), at least 0; -1 (no end)
// for vm_clock::time_point::max().
int milliseconds_until(vm_clock::time_point deadline);
