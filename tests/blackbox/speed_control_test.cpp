// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "refusal.h"

using namespace board_test;

namespace {

// Checks speed-control over its three paths: help, which ends before the channel opens; a plain
// read; and a set followed by a read. The letters in the first argument choose the path and the
// print form, and a second argument is the speed when an s is present. The tables cover one path
// each, and the fixed tests cover how the set and the read depend on each other and on the board's
// state. The refusal rows at the end run through the shared test declared in refusal.h.
std::string help() {
    const std::string name = tool_path("speed-control");
    return "Usage:\n"
           " " +
           name +
           "         Show program_speed, actual_speed and status\n"
           " " +
           name +
           " v       Show program_speed, actual_speed and status\n"
           " " +
           name +
           " s <n>   Set program_speed (1935 .. 30000)\n"
           " " +
           name + " h       This help\n";
}

// Values no real fan reports, to show each is printed signed and in its place.
const std::vector<std::string> board_values = {
    "--set", "program_speed=2600", "--set", "actual_speed=-7", "--set", "status=2147483647"};
// The same three values in the same order as the labelled form, so a swapped or unsigned field
// shows up in either.
const std::string short_form = "2600 -7 2147483647\n";
// What a v in the first argument selects, whether the run only reads or also sets.
const std::string labelled_form = "program_speed=2600\nactual_speed=-7\nstatus=2147483647\n";

struct help_case : named_case {
    std::vector<std::string> args;
};

// An h anywhere in the first argument is enough, so "show" and "-h" both give the help. In {"sh",
// "1"} the s and the speed 1 would otherwise end in the range message, but the help comes first.
const help_case help_cases[] = {
    {"h", {"h"}},       {"dash_h", {"-h"}},           {"help", {"help"}},
    {"show", {"show"}}, {"with_set", {"hs", "2000"}}, {"bad_speed_ignored", {"sh", "1"}},
    {"with_v", {"vh"}},
};

class speed_help : public board, public ::testing::WithParamInterface<help_case> {};

TEST_P(speed_help, wins_over_everything_before_the_channel_opens) {
    // The board is given unusual values so that a read slipping into the help path would stand out
    // in the output.
    const process_result result = run("speed-control", GetParam().args, board_values);
    EXPECT_EQ(result.out, help());
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    // Stronger than having no requests: a run refused for its speed also sends none, but has
    // opened its channel by then.
    EXPECT_TRUE(sockets().empty()) << "no channel is opened for the help";
    EXPECT_TRUE(requests().empty());
}

INSTANTIATE_TEST_SUITE_P(first_arguments, speed_help, ::testing::ValuesIn(help_cases), case_name);

struct read_case : named_case {
    // The first argument is searched letter by letter and in lower case only. A set needs both an
    // s and a second argument, so {"s"} and {"v", "2000"} just read.
    std::vector<std::string> args;
    std::string out;
};

// Every row expects one read and no set; the rows differ only in which print form the letters
// choose.
const read_case read_cases[] = {
    {"no_argument", {}, short_form},
    {"v", {"v"}, labelled_form},
    {"s_without_speed", {"s"}, short_form},
    {"vs_without_speed", {"vs"}, labelled_form},
    {"v_ignores_a_number", {"v", "2000"}, labelled_form},
    {"upper_case_is_no_flag", {"HSV", "2000"}, short_form},
    {"empty_first_argument", {""}, short_form},
    {"other_letters", {"xyz"}, short_form},
};

class speed_read : public board, public ::testing::WithParamInterface<read_case> {};

TEST_P(speed_read, reads_once_and_prints) {
    const read_case &c = GetParam();
    const process_result result = run("speed-control", c.args, board_values);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    const auto sent = requests();
    expect_one_channel(sockets(), sent);
    // Must be an assertion that stops the test, since the next line indexes the first entry.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].in, get_speed);
}

INSTANTIATE_TEST_SUITE_P(flags, speed_read, ::testing::ValuesIn(read_cases), case_name);

// A speed that is set: the set request, the read, and the read's reply printed.
struct set_case : named_case {
    // "verbose" holds both a v and an s but no h, so it sets 2100 and prints the labelled form.
    // The speed may have a leading blank, a plus sign or trailing text.
    std::vector<std::string> args;
    // The bytes of the first request only; the read that follows is the same for each row and is
    // checked in the test.
    std::string set_record;
    // The first number is the speed just set, as the board reports it back. The 2950 is the
    // board's default actual speed, which a set leaves alone.
    std::string out;
};

// clang-format off
const set_case set_cases[] = {
    {"lowest",                 {"s", "1935"},         set_speed(1935),  "1935 2950 0\n"},
    {"highest",                {"s", "30000"},        set_speed(30000), "30000 2950 0\n"},
    {"trailing_text",          {"s", "2000rpm"},      set_speed(2000),  "2000 2950 0\n"},
    {"leading_blank_and_plus", {"s", " +2500"},       set_speed(2500),  "2500 2950 0\n"},
    {"verbose_sets_too",       {"verbose", "2100"},   set_speed(2100),  "program_speed=2100\nactual_speed=2950\nstatus=0\n"},
    {"third_argument_ignored", {"s", "2200", "9999"}, set_speed(2200),  "2200 2950 0\n"},
};
// clang-format on

class speed_set : public board, public ::testing::WithParamInterface<set_case> {};

// No board values are passed, so the run starts from the defaults and a changed program speed can
// only come from the set request.
TEST_P(speed_set, sets_then_reads) {
    const set_case &c = GetParam();
    const process_result result = run("speed-control", c.args);
    const auto sent = requests();
    expect_one_channel(sockets(), sent);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].in, c.set_record);
    EXPECT_EQ(sent[1].in, get_speed);
}

INSTANTIATE_TEST_SUITE_P(speeds, speed_set, ::testing::ValuesIn(set_cases), case_name);

// A speed out of range: the range message, status 1, and no request.
struct rejected_speed_case : named_case {
    // The first two rows sit one step outside the limits, 1934 and 30001. Text without digits
    // reads as 0 and so falls below the range.
    std::vector<std::string> args;
};

// clang-format off
const rejected_speed_case rejected_speed_cases[] = {
    {"below",         {"s", "1934"}},
    {"above",         {"s", "30001"}},
    {"negative",      {"s", "-2000"}},
    {"letters",       {"s", "fast"}},
    {"empty",         {"s", ""}},
    {"past_int32",    {"s", "2147483648"}},
    {"below_int32",   {"s", "-2147483649"}},
    // 2^32 + 2000: a 64-bit reader wrapping to 32 bits would take it as 2000.
    {"wraps_to_2000", {"s", "4294969296"}},
    {"far_beyond",    {"s", "99999999999999999999999"}},
};
// clang-format on

class speed_rejected : public board, public ::testing::WithParamInterface<rejected_speed_case> {};

TEST_P(speed_rejected, before_any_request) {
    const process_result result = run("speed-control", GetParam().args);
    // Taken once and used for both the channel check and the check that nothing was sent.
    const auto sent = requests();
    expect_one_channel(sockets(), sent);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "Bad speed (1935 .. 30000)\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(sent.empty());
}

INSTANTIATE_TEST_SUITE_P(speeds, speed_rejected, ::testing::ValuesIn(rejected_speed_cases),
                         case_name);

using speed = board;

// The rules select by command, 1 for the set and 2 for the read. The 32 digits f make 16 bytes of
// 0xff, which is the whole record.
TEST_F(speed, prints_what_the_read_returned_and_nothing_of_the_set_reply) {
    // The set reply scribbles on every byte; the read must still go out zeroed,
    // and what is printed is the read's reply, not the number given.
    const process_result result =
        run("speed-control", {"s", "2500"},
            {"--reply", "speed:1=" + std::string(32, 'f'), "--reply",
             "speed:2=02000000" + hex_le32(2400) + hex_le32(2390) + hex_le32(1)});
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    // If the set's reply were left in the record, its 0xff bytes would go out again here.
    EXPECT_EQ(sent[1].in, get_speed);
    // The reply says 2400 where the argument said 2500, which tells the two sources apart.
    EXPECT_EQ(result.out, "2400 2390 1\n");
}

// The two runs are separate processes, so the speed can only carry over in the state the board
// keeps.
TEST_F(speed, setting_persists_on_the_board) {
    run("speed-control", {"s", "2500"});
    const process_result result = run("speed-control", {"v"});
    // Only the program speed moved to 2500; the actual speed and the status still have their
    // defaults.
    EXPECT_EQ(result.out, "program_speed=2500\nactual_speed=2950\nstatus=0\n");
}

// clang-format off
const refusal_case speed_refusals[] = {
    {{"set_refused"},  "speed:1=EIO", "speed-control", {"vs", "2000"}, "program_speed=3000\nactual_speed=2950\nstatus=0\n", 1, 2, {"served_requests=1"}, {}},
    {{"read_refused"}, "speed:2=EIO", "speed-control", {"s", "2000"},  "0 0 0\n",                                         1, 2, {"program_speed=2000", "served_requests=1"}, {}},
    {{"both_refused"}, "speed=EIO",   "speed-control", {"vs", "2000"}, "program_speed=0\nactual_speed=0\nstatus=0\n",    2, 2, {"served_requests=0"}, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(speed, refusal, ::testing::ValuesIn(speed_refusals), case_name);

} // namespace
