// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The state file, which board-sim and board-vm keep alike: nothing but a
// state file is ever replaced, a link is followed and the file keeps its mode
// and owner, and a file that cannot be used is named in one clear, printable
// line.
#include "board_run.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace board_test;

namespace {

// "board-sim: ", or "board-vm: " on the emulated board: the launcher's own lines.
std::string launcher() {
    return std::filesystem::path(tools().sim).filename().string() + ": ";
}

const std::string header = "# board-sim state\n";

// A whole state file in the format board-sim writes, with the defaults.
std::string default_state(const std::string &line_end = "\n") {
    std::string text = "# board-sim state" + line_end;
    for (const char *line : {"standby_timeout=10", "disk_mask=3", "standby_state=1",
                             "program_speed=3000", "actual_speed=2950", "status=0", "celsius=50",
                             "last_command_byte=0", "served_requests=0"})
        text += line + line_end;
    return text;
}

// What a path is, to show that board-sim left it as it was.
std::string fingerprint(const std::string &path) {
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return "missing";
    std::string print = std::to_string(status.st_mode) + " " + std::to_string(status.st_ino) + " " +
                        std::to_string(status.st_rdev);
    if (S_ISREG(status.st_mode)) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        print += " " + text.str();
    }
    return print;
}

void make_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

void make_socket(const std::string &path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0) << path;
    close(fd);
}

// Something at the state file's path that is not a state file.
struct not_a_state_file_case : named_case {
    std::function<void(const std::string &)> make;
    std::vector<std::string> options;
    std::string says;
};

// clang-format off
const not_a_state_file_case not_a_state_file_cases[] = {
    {"notes_reset",  [](const std::string &p) { make_file(p, "notes\n"); },       {"--reset"},               "is not a state file"},
    {"notes_set",    [](const std::string &p) { make_file(p, "notes\n"); },       {"--set", "celsius=1"},    "is not a state file"},
    {"state_of_others", [](const std::string &p) { make_file(p, "standby_timeout=10\n"); }, {"--reset"},     "is not a state file"},
    {"fifo",         [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, {"--reset"},     "is a fifo, not a state file"},
    {"folder",       [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },  {"--reset"},     "is a folder, not a state file"},
    {"folder_read",  [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); },  {"--show"},      "is a folder, not a state file"},
    {"socket",       [](const std::string &p) { make_socket(p); },                {"--reset"},               "is a socket, not a state file"},
    {"device",       [](const std::string &p) { ASSERT_EQ(mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0); }, {"--reset"}, "is a device, not a state file"},
};
// clang-format on

class not_a_state_file : public board,
                         public ::testing::WithParamInterface<not_a_state_file_case> {};

TEST_P(not_a_state_file, is_refused_and_left_as_it_is) {
    const not_a_state_file_case &c = GetParam();
    if (c.name == std::string("device") && geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    c.make(state_);
    const std::string before = fingerprint(state_);
    const process_result result = sim(c.options);
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, ::testing::StartsWith(launcher() + state_ + " " + c.says));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(fingerprint(state_), before) << "untouched";
}

INSTANTIATE_TEST_SUITE_P(paths, not_a_state_file, ::testing::ValuesIn(not_a_state_file_cases),
                         case_name);

using state_file = board;

TEST_F(state_file, own_file_and_an_empty_one_are_replaced_and_a_missing_one_made) {
    for (const std::string &before : {std::string("missing"), std::string(""), default_state()}) {
        std::filesystem::remove(state_);
        if (before != "missing")
            make_file(state_, before);
        const process_result result = sim({"--reset", "--set", "celsius=60"});
        EXPECT_EQ(result.exit_code, 0) << before << result.err;
        EXPECT_THAT(state_text(), ::testing::StartsWith(header)) << before;
        EXPECT_THAT(state_text(), ::testing::HasSubstr("celsius=60\n")) << before;
    }
}

TEST_F(state_file, in_a_missing_folder_is_made_with_its_folder) {
    const std::string deep = folder_ + "/new/folder/state";
    const process_result result = run_process({tools().sim, "--state", deep, "--set", "celsius=7"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    std::ifstream file(deep);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_THAT(text.str(), ::testing::HasSubstr("celsius=7\n"));
}

TEST_F(state_file, link_is_followed_and_the_file_keeps_its_mode_and_owner) {
    const std::string target = folder_ + "/kept-state";
    make_file(target, default_state());
    ASSERT_EQ(chmod(target.c_str(), 0664), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
    }
    ASSERT_EQ(symlink("kept-state", state_.c_str()), 0);

    // Once rewritten by the launcher, once by the driver.
    EXPECT_EQ(sim({"--set", "celsius=70"}).exit_code, 0);
    const process_result result = run("disk-standby", {"12"});
    EXPECT_EQ(result.exit_code, 0) << result.err;

    struct stat status;
    ASSERT_EQ(lstat(state_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link is kept";
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    if (root) {
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 4322u);
    }
    EXPECT_THAT(state_text(), ::testing::HasSubstr("celsius=70\n"));
    EXPECT_THAT(state_text(), ::testing::HasSubstr("standby_timeout=12\n"));
}

TEST_F(state_file, dangling_link_makes_its_target) {
    ASSERT_EQ(symlink("made-state", state_.c_str()), 0);
    EXPECT_EQ(sim({"--set", "celsius=71"}).exit_code, 0);
    struct stat status;
    ASSERT_EQ(lstat(state_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_THAT(state_text(), ::testing::HasSubstr("celsius=71\n"));
}

// An absolute target is the file itself, wherever the link is.
TEST_F(state_file, link_with_an_absolute_target_is_followed) {
    const std::string target = folder_ + "/elsewhere/kept-state";
    ASSERT_EQ(mkdir((folder_ + "/elsewhere").c_str(), 0700), 0);
    make_file(target, default_state());
    ASSERT_EQ(symlink(target.c_str(), state_.c_str()), 0);
    EXPECT_EQ(sim({"--set", "celsius=72"}).exit_code, 0);
    std::ifstream file(target);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_THAT(text.str(), ::testing::HasSubstr("celsius=72\n"));
    struct stat status;
    ASSERT_EQ(lstat(state_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the link is kept";
}

// The board's state is the user's own: a new file is readable by no one else.
TEST_F(state_file, new_file_is_private) {
    // A usual umask, which leaves others the read bit of a file made 0644.
    const mode_t umask_before = umask(022);
    EXPECT_EQ(sim({"--set", "celsius=73"}).exit_code, 0);
    umask(umask_before);
    struct stat status;
    ASSERT_EQ(stat(state_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(state_file, with_crlf_line_ends_is_read) {
    make_file(state_, default_state("\r\n"));
    const process_result result = run("temperature-read", {});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "50 C  122 F\n");
}

// A state file that cannot be used stops the run, is kept as it is, and is
// named in one line that shows what is wrong without echoing raw bytes.
struct unusable_case : named_case {
    std::string content;
    std::string message;
};

// clang-format off
const unusable_case unusable_cases[] = {
    {"empty",            "",                                                     "no value for standby_timeout"},
    {"cut_mid_line",     header + "standby_timeout=10\ndisk_mask=3\nstandby_st",  "line 4: not ended"},
    {"cut_after_a_line", header + "standby_timeout=10\ndisk_mask=3\n",            "no value for standby_state"},
    {"foreign",          "\x7f" "ELF\x01\x02\n",                                  "is not a state file"},
    {"bad_value",        header + "standby_timeout=ten\n",                        "line 2: standby_timeout must be a number"},
    {"unknown_key",      header + "colour=blue\n",                                "line 2: unknown key 'colour'"},
    {"unprintable_key",  header + "\x1b[2J\x01\xff=1\n",                          "line 2: unknown key '\\x1b[2J\\x01\\xff'"},
    {"huge_value",       header + "celsius=" + std::string(8000, '9') + "\n",     "not '9999999999999999999999999999999999999999...'"},
    {"larger_than_any",  header + std::string(9000, '#') + "\n",                  "is larger than 8192 bytes: not a state file"},
    {"nul_byte",         header + std::string("celsius=1\0\n", 11),               "line 2: holds a NUL byte"},
};
// clang-format on

class unusable_state_file : public board, public ::testing::WithParamInterface<unusable_case> {};

TEST_P(unusable_state_file, stops_the_run_and_is_kept) {
    const unusable_case &c = GetParam();
    make_file(state_, c.content);
    const process_result result = run("temperature-read", {});
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.out, "") << "the tool did not run";
    EXPECT_THAT(result.err, ::testing::StartsWith(launcher() + state_));
    EXPECT_THAT(result.err, ::testing::HasSubstr(c.message));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
    EXPECT_LT(result.err.size(), 300u) << "a long value is cut";
    EXPECT_TRUE(std::all_of(result.err.begin(), result.err.end() - 1, [](char c) {
        return c >= 0x20 && c < 0x7f;
    })) << "only printable bytes";
    EXPECT_EQ(state_text(), c.content) << "never silently reset";
}

INSTANTIATE_TEST_SUITE_P(contents, unusable_state_file, ::testing::ValuesIn(unusable_cases),
                         case_name);

// A file beside the state file that is in the way: the message names the
// state file and what failed, not the helper files nobody has heard of.
struct in_the_way_case : named_case {
    std::string beside; // the suffix of the helper file made a folder
    std::vector<std::string> options;
    std::string says;
};

// clang-format off
const in_the_way_case in_the_way_cases[] = {
    {"lock", ".lock", {"--show"},             "cannot lock the state file %s: "},
    {"new",  ".new",  {"--set", "celsius=1"}, "cannot write the state file %s: "},
};
// clang-format on

class helper_file_in_the_way : public board,
                               public ::testing::WithParamInterface<in_the_way_case> {};

TEST_P(helper_file_in_the_way, is_reported_naming_the_state_file) {
    const in_the_way_case &c = GetParam();
    ASSERT_EQ(mkdir((state_ + c.beside).c_str(), 0700), 0);
    const process_result result = sim(c.options);
    std::string says = c.says;
    says.replace(says.find("%s"), 2, state_);
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.err, launcher() + says + strerror(EISDIR) + "\n");
}

INSTANTIATE_TEST_SUITE_P(helpers, helper_file_in_the_way, ::testing::ValuesIn(in_the_way_cases),
                         case_name);

} // namespace
