// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "quote.h"

#include <cstring>

namespace {

// How much of a piece of the input a message shows.
constexpr size_t piece_bytes = 40;

bool shown_as_it_is(unsigned char byte, quote_form form) {
    return (byte >= 0x20 && byte < 0x7f && byte != '\\') ||
           (byte == '\n' && form == quote_form::lines);
}

} // namespace

size_t quote(text_room out, const char *text, size_t length, quote_form form) {
    char *const to = out.text();
    const size_t size = out.size();
    if (size == 0)
        return 0;
    bool plain = true;
    for (size_t i = 0; i < length && plain; ++i)
        plain = shown_as_it_is(static_cast<unsigned char>(text[i]), form);
    // A name is marked as quoted only when it had to be.
    const bool marked = form == quote_form::name && !plain;
    const size_t shown = form == quote_form::piece && length > piece_bytes ? piece_bytes : length;
    // Room kept for the NUL, and for the closing mark once one is opened.
    const bool opened = marked && size >= 3;
    const size_t end = size - 1 - (opened ? 1 : 0);
    size_t used = 0;
    if (opened)
        to[used++] = '\'';
    size_t taken = 0;
    for (; taken < shown; ++taken) {
        const auto byte = static_cast<unsigned char>(text[taken]);
        if (shown_as_it_is(byte, form)) {
            if (used + 1 > end)
                break;
            to[used++] = static_cast<char>(byte);
            continue;
        }
        if (used + 4 > end)
            break;
        static const char digits[] = "0123456789abcdef";
        to[used++] = '\\';
        to[used++] = 'x';
        to[used++] = digits[byte >> 4];
        to[used++] = digits[byte & 0xf];
    }
    if (taken < length && form == quote_form::piece && used + 3 <= end) {
        memcpy(to + used, "...", 3);
        used += 3;
    }
    if (opened)
        to[used++] = '\'';
    to[used] = '\0';
    return used;
}

size_t quote(text_room out, const char *text, quote_form form) {
    return quote(out, text, strlen(text), form);
}
