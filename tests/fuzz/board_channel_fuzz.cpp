// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// libFuzzer: the board channel's reader, fed any bytes. The first byte
// chooses the size of the pieces in which the rest comes (0: all at once).
// Whatever the bytes, the reader reads nothing outside them (ASan, UBSan),
// takes no more than it is given and asks for more only once it has taken
// all; a piece is the last bytes taken; a field's head is at most
// CHANNEL_HEAD_MAX bytes and its value at most CHANNEL_VALUE_MAX; the fields
// are the same however the bytes come; and the fields read, written again
// with channel_head, read back the same.
#include "board_channel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fault(const char *what, size_t at) {
    fprintf(stderr, "board_channel_fuzz: %s (at byte %zu)\n", what, at);
    abort();
}

struct field_read {
    channel_field field;
    std::string value;
    bool operator==(const field_read &) const = default;
};

struct stream_read {
    std::vector<field_read> fields;
    bool refused = false;
    size_t refused_at = 0; // the bytes taken, the refused one with them
    bool operator==(const stream_read &) const = default;
};

// Reads `stream` in pieces of `piece` bytes (all at once for 0), each piece
// a copy of exactly its size on the heap, so that ASan sees any byte past it.
stream_read read_stream(const std::string &stream, size_t piece) {
    channel_reader reader;
    channel_reader_init(&reader);
    stream_read read;
    std::string value;
    size_t field_start = 0; // where the field's head began
    for (size_t fed = 0; fed < stream.size();) {
        const size_t length = piece ? std::min(piece, stream.size() - fed) : stream.size();
        std::unique_ptr<char[]> bytes(new char[length]);
        stream.copy(bytes.get(), length, fed);
        size_t at = 0;
        // Each call takes a byte, or ends a field, or asks for more.
        for (size_t calls = 0;; ++calls) {
            if (calls > 2 * length + 2)
                fault("the reader goes on without taking the bytes", fed + at);
            channel_event event;
            const size_t taken = channel_take(&reader, bytes.get() + at, length - at, &event);
            if (taken > length - at)
                fault("the reader took more than it was given", fed + at);
            at += taken;
            if (event.kind == CHANNEL_MORE) {
                if (at != length)
                    fault("the reader asked for more before it took all", fed + at);
                break;
            }
            if (event.kind == CHANNEL_BAD) {
                read.refused = true;
                read.refused_at = fed + at;
                return read;
            }
            if (event.field < 0 || event.field >= CHANNEL_FIELD_COUNT)
                fault("a field that the channel does not have", fed + at);
            if (event.kind == CHANNEL_PIECE) {
                if (event.length == 0 || event.piece + event.length != bytes.get() + at)
                    fault("a piece that is not the last bytes taken", fed + at);
                value.append(event.piece, event.length);
                if (value.size() > CHANNEL_VALUE_MAX)
                    fault("a value longer than CHANNEL_VALUE_MAX", fed + at);
                continue;
            }
            if (fed + at - field_start - value.size() > CHANNEL_HEAD_MAX)
                fault("a head longer than CHANNEL_HEAD_MAX", fed + at);
            read.fields.push_back({event.field, value});
            value.clear();
            field_start = fed + at;
        }
        fed += length;
    }
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const std::string stream(reinterpret_cast<const char *>(data + 1), size - 1);
    const stream_read whole = read_stream(stream, 0);
    if (!(read_stream(stream, data[0]) == whole))
        fault("the fields differ as the bytes come in other pieces", data[0]);

    std::string again;
    for (const field_read &field : whole.fields) {
        char head[CHANNEL_HEAD_MAX];
        const size_t length = channel_head(head, sizeof head, field.field, field.value.size());
        if (length == 0 || length >= sizeof head)
            fault("a head that channel_head cannot write", again.size());
        again.append(head, length);
        again += field.value;
    }
    const stream_read back = read_stream(again, 0);
    if (back.refused || back.fields != whole.fields)
        fault("the fields read, written again, read back otherwise", again.size());
    return 0;
}
