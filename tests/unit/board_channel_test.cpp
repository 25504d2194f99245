// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The board channel's reader of fields, which board-vm, its server and the
// board's agent read each other with: the fields a stream of bytes gives,
// where it is refused, and that it gives the same however its bytes come.
#include "board_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// What the reader made of a stream: "NAME=VALUE" for each whole field (a
// long value as its size and byte), "bad at N" where it refused the Nth
// byte, and "more" where the stream ends inside a field.
using events = std::vector<std::string>;

std::string shown(const std::string &name, const std::string &value) {
    if (value.size() <= 64)
        return name + "=" + value;
    if (value.find_first_not_of(value[0]) == std::string::npos)
        return name + "=(" + std::to_string(value.size()) + " bytes of '" + value[0] + "')";
    return name + "=(" + std::to_string(value.size()) + " bytes)";
}

// Feeds `stream` to a reader, its first piece of `first` bytes and the rest
// in pieces of `rest`, each until the reader asks for more, as its callers do.
events read_fields(const std::string &stream, size_t first, size_t rest) {
    channel_reader reader;
    channel_reader_init(&reader);
    events seen;
    std::string value;
    size_t fed = 0;
    while (fed < stream.size()) {
        const size_t length = std::min(fed ? rest : first, stream.size() - fed);
        const char *data = stream.data() + fed;
        size_t at = 0;
        channel_event event;
        do {
            const size_t taken = channel_take(&reader, data + at, length - at, &event);
            EXPECT_LE(taken, length - at) << "more bytes taken than given";
            at += taken;
            if (event.kind == CHANNEL_BAD) {
                seen.push_back("bad at " + std::to_string(fed + at));
                return seen;
            }
            if (event.kind == CHANNEL_PIECE) {
                // a piece is the last bytes taken
                EXPECT_EQ(event.piece + event.length, data + at);
                value.append(event.piece, event.length);
            } else if (event.kind == CHANNEL_FIELD_END) {
                seen.push_back(shown(channel_field_names[event.field], value));
                value.clear();
            }
        } while (event.kind != CHANNEL_MORE);
        EXPECT_EQ(at, length) << "the reader asked for more before it took all";
        fed += length;
    }
    if (reader.in_value || reader.head_used)
        seen.push_back("more");
    return seen;
}

// "NAME LENGTH\n" of `bytes` bytes, its length written with leading zeros.
std::string head_of(const std::string &name, size_t length, size_t bytes) {
    const std::string digits = std::to_string(length);
    return name + " " + std::string(bytes - name.size() - digits.size() - 2, '0') + digits + "\n";
}

struct stream_case {
    const char *name;
    std::string stream;
    events expected;
};

const std::string longest_value(CHANNEL_VALUE_MAX, 'x');
const std::string longest_head = "log " + std::to_string(CHANNEL_VALUE_MAX) + "\n";
const std::string too_long_head = "log " + std::to_string(CHANNEL_VALUE_MAX + 1) + "\n";

// clang-format off
const stream_case stream_cases[] = {
    {"fields_one_after_another", "state 3\nabcrun 0\n",                {"state=abc", "run="}},
    {"a_value_is_any_bytes",     "output 7\na\n\0b c\n"s + "end 0\n",   {"output=a\n\0b c\n"s, "end="}},
    {"a_name_that_starts_another", "state_after 2\nokstate 2\nno",    {"state_after=ok", "state=no"}},
    {"leading_zeros",            "state 0003\nabc",                    {"state=abc"}},
    {"nothing",                  "",                                   {}},
    {"a_head_cut_short",         "stat",                               {"more"}},
    {"a_value_cut_short",        "state 3\nab",                        {"more"}},
    {"head_of_the_longest",      head_of("state", 3, CHANNEL_HEAD_MAX) + "abc", {"state=abc"}},
    {"head_a_byte_too_long",     head_of("state", 3, CHANNEL_HEAD_MAX + 1) + "abc", {"bad at " + std::to_string(CHANNEL_HEAD_MAX)}},
    {"value_of_the_longest",     longest_head + longest_value,         {"log=(" + std::to_string(CHANNEL_VALUE_MAX) + " bytes of 'x')"}},
    {"value_a_byte_too_long",    too_long_head + longest_value + "x",  {"bad at " + std::to_string(too_long_head.size())}},
    {"length_past_any_number",   "log 99999999999999999999999\n",      {"bad at 28"}},
    {"a_name_of_none",           "stat 1\nx",                          {"bad at 7"}},
    {"a_name_too_long",          "states 1\nx",                        {"bad at 9"}},
    {"a_name_in_capitals",       "STATE 1\nx",                         {"bad at 8"}},
    {"no_name",                  " 1\nx",                              {"bad at 3"}},
    {"a_name_with_a_nul",        "sta\0te 1\nx"s,                      {"bad at 9"}},
    {"an_empty_line",            "\n",                                 {"bad at 1"}},
    {"no_length",                "state\n",                            {"bad at 6"}},
    {"an_empty_length",          "state \n",                           {"bad at 7"}},
    {"two_spaces",               "state  1\nx",                        {"bad at 9"}},
    {"a_space_after_the_length", "state 1 \nx",                        {"bad at 9"}},
    {"a_signed_length",          "state -1\n",                         {"bad at 9"}},
    {"a_plus_length",            "state +1\n",                         {"bad at 9"}},
    {"a_length_not_decimal",     "state 0x1\nx",                       {"bad at 10"}},
    {"a_carriage_return",        "state 1\r\nx",                       {"bad at 9"}},
    {"nothing_after_a_refusal",  "run 0\nbogus 0\nrun 0\n",            {"run=", "bad at 14"}},
};
// clang-format on

void PrintTo(const stream_case &c, std::ostream *out) {
    *out << c.name;
}

class board_channel_stream : public testing::TestWithParam<stream_case> {};

TEST_P(board_channel_stream, gives_its_fields_however_its_bytes_come) {
    const stream_case &c = GetParam();
    const size_t all = c.stream.size();
    EXPECT_EQ(read_fields(c.stream, all, all), c.expected) << "all at once";
    EXPECT_EQ(read_fields(c.stream, 1, 1), c.expected) << "a byte at a time";
    // and cut in two anywhere, where that is not too many cuts
    for (size_t cut = 1; cut < all && all <= 1024; ++cut)
        EXPECT_EQ(read_fields(c.stream, cut, all), c.expected) << "cut after " << cut << " bytes";
}

INSTANTIATE_TEST_SUITE_P(board_channel, board_channel_stream, testing::ValuesIn(stream_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each field's head, with the longest value, fits the room a head has, and
// reads back as that field.
TEST(board_channel, every_head_fits_and_reads_back) {
    for (int f = 0; f < CHANNEL_FIELD_COUNT; ++f) {
        const auto field = static_cast<channel_field>(f);
        char head[CHANNEL_HEAD_MAX];
        const size_t length = channel_head(head, sizeof head, field, CHANNEL_VALUE_MAX);
        ASSERT_LT(length, sizeof head) << channel_field_names[f];
        EXPECT_EQ(head[length - 1], '\n') << channel_field_names[f];

        const size_t empty = channel_head(head, sizeof head, field, 0);
        channel_reader reader;
        channel_reader_init(&reader);
        channel_event event;
        EXPECT_EQ(channel_take(&reader, head, empty, &event), empty);
        EXPECT_EQ(event.kind, CHANNEL_FIELD_END) << channel_field_names[f];
        EXPECT_EQ(event.field, field) << channel_field_names[f];
    }
}

} // namespace
