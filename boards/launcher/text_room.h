// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Room for a text, such as a message: a buffer that carries its own size, so
// that whatever is written there is cut to it and never runs past it. Header
// only and libc only, as board-sim's preloaded driver words its messages
// with it too.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

// Room for one message, with a quoted piece of the input cut to fit.
inline constexpr size_t message_size = 512;

class text_room {
  public:
    // From a char array, which gives its size: a caller never passes one.
    template <size_t size>
    text_room(char (&buffer)[size]) : text_(buffer), size_(size) {}
    text_room(char *buffer, size_t size) : text_(buffer), size_(size) {}

    // Writes as printf does, cut to the room.
    __attribute__((format(printf, 2, 3))) void say(const char *format, ...) const {
        va_list arguments;
        va_start(arguments, format);
        vsnprintf(text_, size_, format, arguments);
        va_end(arguments);
    }
    void clear() const {
        text_[0] = '\0';
    }
    bool empty() const {
        return text_[0] == '\0';
    }
    char *text() const {
        return text_;
    }
    size_t size() const {
        return size_;
    }

  private:
    char *text_;
    size_t size_;
};
