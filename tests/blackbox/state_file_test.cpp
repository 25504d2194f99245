// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The state file, which board-sim and board-vm keep alike: nothing but a
// state file is ever replaced, a link is followed and the file keeps its mode
// and owner, and a file that cannot be used is named in one clear, printable
// line.
#include "board_run.h"

#include "emulated_board.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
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

// Everything under `folder`, to show that a run left nothing behind.
std::set<std::string> listing(const std::string &folder) {
    std::set<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        found.insert(entry.path().string().substr(folder.size()));
    return found;
}

size_t lines_in(const std::string &text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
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
    const std::set<std::string> files = listing(folder_);
    const process_result result = sim(c.options);
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, ::testing::StartsWith(launcher() + state_ + " " + c.says));
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(fingerprint(state_), before) << "untouched";
    EXPECT_EQ(listing(folder_), files) << "no lock, nothing else made beside it";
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
    // The request log is the test's, made by --log.
    make_file(log_, "");
    const std::set<std::string> files = listing(folder_);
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

    EXPECT_EQ(listing(folder_), files) << "nothing made beside it";

    // A run that would change it is refused alike, and leaves no lock.
    const process_result changing = sim({"--set", "celsius=1"});
    EXPECT_EQ(changing.exit_code, 125);
    EXPECT_THAT(changing.err, ::testing::HasSubstr(c.message));
    EXPECT_EQ(state_text(), c.content);
    EXPECT_EQ(listing(folder_), files) << "nothing made beside it";
}

INSTANTIATE_TEST_SUITE_P(contents, unusable_state_file, ::testing::ValuesIn(unusable_cases),
                         case_name);

// Whatever another user planted at STATE.new, where a new state was once
// written, is neither followed nor in the way: the new state is made under a
// name of its own and renamed over the old one.
struct planted_new_case : named_case {
    std::function<void(const std::string &planted, const std::string &target)> plant;
};

// clang-format off
const planted_new_case planted_new_cases[] = {
    {{"link_to_a_file"},  [](const std::string &p, const std::string &t) { make_file(t, "precious\n"); ASSERT_EQ(chmod(t.c_str(), 0644), 0); ASSERT_EQ(symlink(t.c_str(), p.c_str()), 0); }},
    {{"dangling_link"},   [](const std::string &p, const std::string &t) { ASSERT_EQ(symlink(t.c_str(), p.c_str()), 0); }},
    {{"folder"},          [](const std::string &p, const std::string &) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }},
    {{"fifo"},            [](const std::string &p, const std::string &) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
};
// clang-format on

class planted_at_new : public board, public ::testing::WithParamInterface<planted_new_case> {};

TEST_P(planted_at_new, is_left_as_it_is_and_the_state_is_kept) {
    const std::string planted = state_ + ".new";
    const std::string target = folder_ + "/elsewhere";
    GetParam().plant(planted, target);
    const std::string planted_before = fingerprint(planted);
    const std::string target_before = fingerprint(target);

    // Written back once by the launcher and once by the driver.
    const process_result set = sim({"--set", "celsius=51"});
    EXPECT_EQ(set.exit_code, 0) << set.err;
    EXPECT_EQ(set.err, "");
    const process_result tool = run("disk-standby", {"12"});
    EXPECT_EQ(tool.exit_code, 0) << tool.err;
    EXPECT_EQ(tool.err, "");

    struct stat status;
    ASSERT_EQ(lstat(state_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << "the state file is a file of its own, not the link";
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_THAT(state_text(), ::testing::HasSubstr("celsius=51\n"));
    EXPECT_THAT(state_text(), ::testing::HasSubstr("standby_timeout=12\n"));
    EXPECT_EQ(fingerprint(planted), planted_before);
    EXPECT_EQ(fingerprint(target), target_before) << "the link's target is untouched";
}

INSTANTIATE_TEST_SUITE_P(state_file, planted_at_new, ::testing::ValuesIn(planted_new_cases),
                         case_name);

TEST_F(state_file, new_file_that_a_killed_run_left_is_cleared_and_nothing_else) {
    make_file(state_, default_state());
    // A run killed while writing back leaves its new file, STATE.new-XXXXXX.
    const std::string left = state_ + ".new-Ab3xYz";
    make_file(left, header + "standby_ti");
    // Of that name but not a file of the caller's, or not of that name.
    const std::string link = state_ + ".new-Link00";
    ASSERT_EQ(symlink((folder_ + "/elsewhere").c_str(), link.c_str()), 0);
    const std::string other = state_ + ".new-notes";
    make_file(other, "notes\n");
    const std::string link_before = fingerprint(link);
    const std::string other_before = fingerprint(other);

    const process_result result = sim({"--set", "celsius=52"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(fingerprint(left), "missing");
    EXPECT_EQ(fingerprint(link), link_before);
    EXPECT_EQ(fingerprint(other), other_before);
    EXPECT_EQ(fingerprint(folder_ + "/elsewhere"), "missing");
}

// The lock beside the state file is opened only when it is a plain file of
// the caller's: a link planted there is never followed, and anything else is
// refused and left as it is.
struct lock_case : named_case {
    std::function<void(const std::string &lock, const std::string &target)> plant;
    std::string says;
    bool needs_root = false;
};

// clang-format off
const lock_case lock_cases[] = {
    {{"link_to_a_file"}, [](const std::string &l, const std::string &t) { make_file(t, "precious\n"); ASSERT_EQ(chmod(t.c_str(), 0644), 0); ASSERT_EQ(symlink(t.c_str(), l.c_str()), 0); }, "is a symbolic link, not a plain file of yours"},
    {{"dangling_link"},  [](const std::string &l, const std::string &t) { ASSERT_EQ(symlink(t.c_str(), l.c_str()), 0); }, "is a symbolic link, not a plain file of yours"},
    {{"folder"},         [](const std::string &l, const std::string &) { ASSERT_EQ(mkdir(l.c_str(), 0700), 0); }, "is a folder, not a plain file of yours"},
    {{"fifo"},           [](const std::string &l, const std::string &) { ASSERT_EQ(mkfifo(l.c_str(), 0600), 0); }, "is a fifo, not a plain file of yours"},
    {{"of_another_user"}, [](const std::string &l, const std::string &) { make_file(l, ""); ASSERT_EQ(chown(l.c_str(), 4321, 4321), 0); }, "belongs to user 4321, not to you", true},
};
// clang-format on

class planted_lock : public board, public ::testing::WithParamInterface<lock_case> {};

TEST_P(planted_lock, is_refused_and_left_as_it_is) {
    const lock_case &c = GetParam();
    if (c.needs_root && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    make_file(state_, default_state());
    const std::string lock = state_ + ".lock";
    const std::string target = folder_ + "/elsewhere";
    c.plant(lock, target);
    const std::string lock_before = fingerprint(lock);
    const std::string target_before = fingerprint(target);
    const std::string says =
        launcher() + "the state file's lock " + lock + " " + c.says + "; it is left as it is\n";

    // Refused by the launcher that changes the state, and by the driver that
    // serves a request.
    const process_result set = sim({"--set", "celsius=51"});
    EXPECT_EQ(set.exit_code, 125);
    EXPECT_EQ(set.err, says);
    const process_result tool = run("temperature-read", {});
    EXPECT_EQ(tool.exit_code, 125);
    EXPECT_EQ(tool.out, "");
    EXPECT_EQ(tool.err, says);

    EXPECT_EQ(state_text(), default_state());
    EXPECT_EQ(fingerprint(lock), lock_before);
    EXPECT_EQ(fingerprint(target), target_before) << "nothing made or changed through the link";
}

INSTANTIATE_TEST_SUITE_P(state_file, planted_lock, ::testing::ValuesIn(lock_cases), case_name);

// Another user's link or file in a folder that every user shares, such as
// /tmp, is neither followed nor used, whatever the machine's
// fs.protected_symlinks and fs.protected_regular say: the launchers walk
// every path themselves and never let the kernel follow a link. The
// caller's own links and files, and the folder owner's, work there as
// anywhere, and so does anything in a folder that is not shared.
constexpr uid_t other_user = 65534;

void plant_link(const std::string &at, const std::string &target, uid_t owner) {
    ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at;
    ASSERT_EQ(lchown(at.c_str(), owner, owner), 0) << at;
}

void plant_file(const std::string &at, const std::string &text, uid_t owner) {
    make_file(at, text);
    ASSERT_EQ(chown(at.c_str(), owner, owner), 0) << at;
}

// Every path below `folder` with what it is.
std::map<std::string, std::string> fingerprints(const std::string &folder) {
    std::map<std::string, std::string> found;
    for (const std::string &entry : listing(folder))
        found[entry] = fingerprint(folder + entry);
    return found;
}

// In the paths and messages of a case, %S stands for the shared folder and
// %P for a private folder of the caller's that a planted link leads to.
struct shared_folder_case : named_case {
    mode_t folder_mode; // the shared folder's
    uid_t folder_owner; // the shared folder's: 0 for the caller
    std::function<void(const std::string &shared, const std::string &own)> plant;
    std::string state; // the state file the runs are given, or "" for the test's own
    std::string log;   // the request log, or "" for the test's own
    // What every run that uses what is planted says, or "" when the runs go
    // on as anywhere: a --set uses the state file, a tool's run the log too.
    std::string says;
    std::string kept; // where the state goes when the runs go on
};

const std::string link_not_followed =
    "%S/state is a symbolic link of user 65534 in the shared folder %S; it is not followed";

// clang-format off
const shared_folder_case shared_folder_cases[] = {
    // Refused: another user's link or file, in a shared folder that is not theirs.
    {{"state_link_to_a_missing_file"}, 01777, 0, [](const std::string &s, const std::string &p) { plant_link(s + "/state", p + "/new/state", other_user); },
     "%S/state", "", "the state file " + link_not_followed, ""},
    {{"state_link_to_an_empty_file"}, 01777, 0, [](const std::string &s, const std::string &p) { make_file(p + "/empty", ""); plant_link(s + "/state", p + "/empty", other_user); },
     "%S/state", "", "the state file " + link_not_followed, ""},
    {{"link_on_the_way"}, 01777, 0, [](const std::string &s, const std::string &p) { plant_link(s + "/d", p, other_user); },
     "%S/d/state", "", "the state file %S/d/state leads through %S/d, a symbolic link of user 65534 in the shared folder %S; it is not followed", ""},
    {{"state_file"}, 01777, 0, [](const std::string &s, const std::string &) { plant_file(s + "/state", default_state(), other_user); },
     "%S/state", "", "the state file %S/state belongs to user 65534, in the shared folder %S; it is left as it is", ""},
    {{"lock_link"}, 01777, 0, [](const std::string &s, const std::string &p) { make_file(s + "/state", default_state()); plant_link(s + "/state.lock", p + "/lock", other_user); },
     "%S/state", "", "the state file's lock %S/state.lock is a symbolic link of user 65534, not a plain file of yours; it is left as it is", ""},
    {{"log_link"}, 01777, 0, [](const std::string &s, const std::string &p) { plant_link(s + "/log", p + "/log", other_user); },
     "", "%S/log", "the request log %S/log is a symbolic link of user 65534 in the shared folder %S; it is not followed", ""},
    {{"log_file"}, 01777, 0, [](const std::string &s, const std::string &) { plant_file(s + "/log", "", other_user); },
     "", "%S/log", "the request log %S/log belongs to user 65534, in the shared folder %S; it is left as it is", ""},
    // board-vm's report of the run, beside its log: refused before the run.
    {{"report_link", vm_target}, 01777, 0, [](const std::string &s, const std::string &p) { plant_link(s + "/log.report", p + "/report", other_user); },
     "", "%S/log", "the file %S/log.report is a symbolic link of user 65534 in the shared folder %S; it is not followed", ""},
    {{"report_file", vm_target}, 01777, 0, [](const std::string &s, const std::string &) { plant_file(s + "/log.report", "", other_user); },
     "", "%S/log", "the file %S/log.report belongs to user 65534, in the shared folder %S; it is left as it is", ""},
    // Followed and used: the caller's own, the shared folder owner's, and
    // another user's in a folder that is not shared.
    {{"own_link"}, 01777, 0, [](const std::string &s, const std::string &p) { plant_link(s + "/state", p + "/state", geteuid()); },
     "%S/state", "", "", "%P/state"},
    {{"folder_owners_link"}, 01777, other_user, [](const std::string &s, const std::string &p) { plant_link(s + "/state", p + "/state", other_user); },
     "%S/state", "", "", "%P/state"},
    {{"folder_owners_file"}, 01777, other_user, [](const std::string &s, const std::string &) { plant_file(s + "/state", default_state(), other_user); },
     "%S/state", "", "", "%S/state"},
    {{"link_in_a_folder_not_shared"}, 0755, other_user, [](const std::string &s, const std::string &p) { plant_link(s + "/state", p + "/state", other_user); },
     "%S/state", "", "", "%P/state"},
    {{"own_log_link"}, 01777, 0, [](const std::string &s, const std::string &p) { plant_link(s + "/log", p + "/log", geteuid()); },
     "", "%S/log", "", ""},
};
// clang-format on

class in_a_shared_folder : public board, public ::testing::WithParamInterface<shared_folder_case> {
  protected:
    void SetUp() override {
        board::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "giving a link or a file to another user needs root";
        const shared_folder_case &c = GetParam();
        shared_ = folder_ + "/shared";
        own_ = folder_ + "/own";
        ASSERT_EQ(mkdir(own_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(shared_.c_str(), 0700), 0);
        ASSERT_EQ(chmod(shared_.c_str(), c.folder_mode), 0);
        const uid_t owner = c.folder_owner != 0 ? c.folder_owner : geteuid();
        ASSERT_EQ(chown(shared_.c_str(), owner, owner), 0);
        c.plant(shared_, own_);
        if (!c.state.empty())
            state_ = with_folders(c.state);
        if (!c.log.empty())
            log_ = with_folders(c.log);
    }
    std::string with_folders(std::string text) const {
        for (const auto &[mark, folder] : {std::pair{"%S", shared_}, std::pair{"%P", own_}})
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, 2, folder);
        return text;
    }
    std::string shared_, own_;
};

TEST_P(in_a_shared_folder, is_used_only_when_trusted) {
    const shared_folder_case &c = GetParam();
    const auto shared_before = fingerprints(shared_);
    const auto own_before = fingerprints(own_);
    const process_result set = sim({"--reset", "--set", "celsius=51"});
    const process_result tool = run("temperature-read", {});
    const bool set_refused = !c.says.empty() && c.log.empty();
    for (const auto &[result, refused] :
         {std::pair{&set, set_refused}, std::pair{&tool, !c.says.empty()}}) {
        if (!refused) {
            EXPECT_EQ(result->exit_code, 0) << result->err;
            EXPECT_EQ(result->err, "");
        } else {
            EXPECT_EQ(result->exit_code, 125);
            EXPECT_EQ(result->out, "");
            EXPECT_EQ(result->err, launcher() + with_folders(c.says) + "\n");
        }
    }
    // The suite removes the report of a run on the emulated board once it has read it.
    const auto but_the_report = [&](std::map<std::string, std::string> prints) {
        prints.erase(log_.substr(shared_.size()) + ".report");
        return prints;
    };
    if (!c.says.empty()) {
        EXPECT_EQ(but_the_report(fingerprints(shared_)), but_the_report(shared_before))
            << "nothing made or changed";
        EXPECT_EQ(fingerprints(own_), own_before) << "nothing made or changed through the link";
    }
    if (!c.kept.empty()) {
        const std::string kept = file_text(with_folders(c.kept));
        EXPECT_THAT(kept, ::testing::HasSubstr("celsius=51\n"));
        EXPECT_THAT(kept, ::testing::HasSubstr("served_requests=1\n"));
    }
    if (c.says.empty() && !c.log.empty()) {
        EXPECT_EQ(requests().size(), 1u) << "the request is logged through the link";
    }
}

INSTANTIATE_TEST_SUITE_P(state_file, in_a_shared_folder,
                         ::testing::ValuesIn(cases_here(shared_folder_cases)), case_name);

// Holds the board's lock as another run would, until it is released.
class lock_holder {
  public:
    explicit lock_holder(const std::string &state)
        : fd_(open((state + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        struct flock whole = {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (fd_ < 0 || fcntl(fd_, F_SETLK, &whole) != 0)
            throw std::runtime_error("cannot hold the lock of " + state);
    }
    ~lock_holder() {
        release();
    }
    void release() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// A run that finds the state file in use waits for it, a bounded time.
struct lock_wait_case : named_case {
    bool by_the_driver; // a tool's request, else the launcher's --set
    int held_ms;        // how long the lock stays held; -1 for the whole run
    bool says_it_waits;
};

// clang-format off
const lock_wait_case lock_wait_cases[] = {
    // The launcher says at once why nothing happens, and gives up after 10 s.
    {{"launcher_goes_on_when_it_is_free"}, false, 1000, true},
    {{"launcher_gives_up"},                false, -1,   true},
    // The driver's requests overlap with other runs' all the time: a short
    // wait says nothing; a long one is said after a second. board-vm's runs
    // wait in the launcher, as the launcher's cases show.
    {{"driver_waits_quietly_for_a_moment", on_board_sim}, true, 300,  false},
    {{"driver_gives_up", on_board_sim},                   true, -1,   true},
};
// clang-format on

class state_file_in_use : public board, public ::testing::WithParamInterface<lock_wait_case> {};

TEST_P(state_file_in_use, is_waited_for_a_bounded_time) {
    const lock_wait_case &c = GetParam();
    ASSERT_EQ(sim({"--reset"}).exit_code, 0);
    const std::string before = state_text();
    lock_holder holder(state_);
    process_result result;
    const auto started = std::chrono::steady_clock::now();
    std::thread waiting([&] {
        result = c.by_the_driver ? run("temperature-read", {}) : sim({"--set", "celsius=5"});
    });
    if (c.held_ms >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.held_ms));
        holder.release();
    }
    waiting.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::string process = std::to_string(getpid());
    const std::string notice = launcher() + "waiting for the state file " + state_ +
                               ", in use by process " + process + "\n";
    if (c.held_ms >= 0) {
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.err, c.says_it_waits ? notice : "");
        EXPECT_EQ(result.out, c.by_the_driver ? "41 C  105 F\n" : "");
        EXPECT_THAT(state_text(),
                    ::testing::HasSubstr(c.by_the_driver ? "served_requests=1\n" : "celsius=5\n"));
    } else {
        EXPECT_EQ(result.exit_code, 125);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, notice + launcher() + "the state file " + state_ +
                                  " is in use by process " + process +
                                  ": gave up after 10 seconds\n");
        EXPECT_GE(seconds, 10.0);
        EXPECT_LT(seconds, 30.0);
        EXPECT_EQ(state_text(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(state_file, state_file_in_use,
                         ::testing::ValuesIn(cases_here(lock_wait_cases)), case_name);

// A path that cannot be a state file's is refused before anything is made.
struct refused_path_case : named_case {
    std::function<std::string(const std::string &folder)> path;
    std::string says; // %s: the quoted path or its folder, %z: the path's length
};

// clang-format off
const refused_path_case refused_path_cases[] = {
    {{"deeper_than_any_path"}, [](const std::string &f) { std::string p = f; for (int i = 0; i < 50000; ++i) p += "/d"; return p + "/state"; },
     "the state file's path is too long (%z bytes; at most 4095)"},
    {{"name_too_long_below_new_folders"}, [](const std::string &f) { return f + "/made/too/" + std::string(300, 'n') + "/state"; },
     "cannot make the folder %s for the state file: File name too long"},
    {{"name_with_a_newline"}, [](const std::string &f) { make_file(f + "/odd\nname", "notes\n"); return f + "/odd\nname"; },
     "%s is not a state file"},
};
// clang-format on

class refused_state_path : public board, public ::testing::WithParamInterface<refused_path_case> {};

// Quotes a name as the launchers' messages do: only one with bytes that are
// not printable, or a backslash, each of them as \xNN.
std::string quoted_name(const std::string &name) {
    const auto as_it_is = [](char c) { return c >= 0x20 && c < 0x7f && c != '\\'; };
    if (std::all_of(name.begin(), name.end(), as_it_is))
        return name;
    std::string quoted = "'";
    for (char c : name) {
        char escape[8];
        snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
        quoted += as_it_is(c) ? std::string(1, c) : escape;
    }
    return quoted + "'";
}

TEST_P(refused_state_path, leaves_nothing_and_says_so_on_one_line) {
    const refused_path_case &c = GetParam();
    const std::string path = c.path(folder_);
    const std::set<std::string> files = listing(folder_);
    const process_result result = run_process({tools().sim, "--state", path, "--set", "celsius=1"});
    EXPECT_EQ(result.exit_code, 125);
    std::string says = c.says;
    if (says.find("%z") != std::string::npos)
        says.replace(says.find("%z"), 2, std::to_string(path.size()));
    if (says.find("%s") != std::string::npos) {
        const std::string folder = path.substr(0, path.rfind('/'));
        says.replace(says.find("%s"), 2,
                     quoted_name(c.name == std::string("name_with_a_newline") ? path : folder));
    }
    EXPECT_THAT(result.err, ::testing::StartsWith(launcher() + says));
    EXPECT_EQ(lines_in(result.err), 1u) << result.err;
    EXPECT_EQ(listing(folder_), files) << "no folder or file left behind";
}

INSTANTIATE_TEST_SUITE_P(state_file, refused_state_path, ::testing::ValuesIn(refused_path_cases),
                         case_name);

// What a user who cannot enter a folder is told: that it cannot be entered,
// not that it cannot be made. Root enters every folder, so as root the
// launcher runs as nobody.
struct closed_folder_case : named_case {
    std::string state; // below the test's folder
    std::string says;  // %s: the test's folder
};

// clang-format off
const closed_folder_case closed_folder_cases[] = {
    {{"state_in_a_closed_folder"},   "/closed/state",       "cannot reach the state file %s/closed/state: cannot enter the folder %s/closed: Permission denied\n"},
    {{"below_a_closed_folder"},      "/closed/inner/state", "cannot reach the state file %s/closed/inner/state: cannot enter the folder %s/closed: Permission denied\n"},
    {{"missing_in_a_fixed_folder"},  "/fixed/new/state",    "cannot make the folder %s/fixed/new for the state file: Permission denied\n"},
};
// clang-format on

class closed_folder : public board, public ::testing::WithParamInterface<closed_folder_case> {};

TEST_P(closed_folder, is_named_for_what_it_is) {
    const closed_folder_case &c = GetParam();
    std::vector<std::string> as_other = {};
    if (geteuid() == 0) {
        as_other = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        ASSERT_EQ(chmod(folder_.c_str(), 0711), 0);
        std::vector<std::string> probe = as_other;
        probe.insert(probe.end(), {tools().sim, "--help"});
        if (run_process(probe).exit_code != 0)
            GTEST_SKIP() << "the launcher cannot be run as nobody here";
    }
    ASSERT_EQ(mkdir((folder_ + "/closed").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder_ + "/closed/inner").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder_ + "/fixed").c_str(), 0755), 0);
    for (const char *name : {"/closed", "/closed/inner", "/fixed"}) {
        if (geteuid() == 0) {
            ASSERT_EQ(chown((folder_ + name).c_str(), 65534, 65534), 0);
        }
    }
    ASSERT_EQ(chmod((folder_ + "/closed").c_str(), 0), 0);
    ASSERT_EQ(chmod((folder_ + "/fixed").c_str(), 0555), 0);
    std::vector<std::string> argv = as_other;
    argv.insert(argv.end(), {tools().sim, "--state", folder_ + c.state, "--set", "celsius=1"});
    const process_result result = run_process(argv);
    ASSERT_EQ(chmod((folder_ + "/closed").c_str(), 0700), 0);
    ASSERT_EQ(chmod((folder_ + "/fixed").c_str(), 0755), 0);
    std::string says = c.says;
    for (size_t at; (at = says.find("%s")) != std::string::npos;)
        says.replace(at, 2, folder_);
    EXPECT_EQ(result.exit_code, 125);
    EXPECT_EQ(result.err, launcher() + says);
}

INSTANTIATE_TEST_SUITE_P(state_file, closed_folder, ::testing::ValuesIn(closed_folder_cases),
                         case_name);

// A small file system of the test's own, for what only a full or a
// read-only one shows; mounting needs root.
class state_file_on_small_file_system : public board {
  protected:
    void SetUp() override {
        board::SetUp();
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting a file system needs root";
        mount_ = folder_ + "/fs";
        ASSERT_EQ(mkdir(mount_.c_str(), 0700), 0);
        if (mount("board-test", mount_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
        mounted_ = true;
        state_ = mount_ + "/state";
    }
    void TearDown() override {
        if (mounted_)
            umount2(mount_.c_str(), MNT_DETACH);
        board::TearDown();
    }
    // Fills the file system to its last byte.
    void fill() const {
        const int fd = open((mount_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        for (char byte = 'f'; write(fd, &byte, 1) == 1;) {
        }
        close(fd);
    }
    std::string mount_;
    bool mounted_ = false;
};

TEST_F(state_file_on_small_file_system, full_keeps_the_old_state_byte_for_byte) {
    ASSERT_EQ(sim({"--set", "celsius=33"}).exit_code, 0);
    const std::string before = state_text();
    fill();
    const std::set<std::string> files = listing(mount_);
    const std::string says =
        launcher() + "cannot write the state file " + state_ + ": " + strerror(ENOSPC) + "\n";

    const process_result set = sim({"--set", "celsius=34"});
    EXPECT_EQ(set.exit_code, 125);
    EXPECT_EQ(set.err, says);
    EXPECT_EQ(state_text(), before);
    const process_result tool = run("disk-standby", {"12"});
    EXPECT_EQ(tool.exit_code, 125);
    EXPECT_THAT(tool.err, ::testing::EndsWith(says));
    EXPECT_EQ(state_text(), before);
    EXPECT_EQ(listing(mount_), files) << "no new file left behind";

    // A first run in a new folder there leaves neither the folder nor a lock.
    const process_result fresh =
        run_process({tools().sim, "--state", mount_ + "/new/state", "--set", "celsius=35"});
    EXPECT_EQ(fresh.exit_code, 125);
    EXPECT_THAT(fresh.err, ::testing::HasSubstr(strerror(ENOSPC)));
    EXPECT_EQ(listing(mount_), files);
}

TEST_F(state_file_on_small_file_system, read_only_is_shown_and_not_changed) {
    ASSERT_EQ(sim({"--set", "celsius=33"}).exit_code, 0);
    const std::string before = state_text();
    ASSERT_EQ(mount(nullptr, mount_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << strerror(errno);

    const process_result shown = sim({"--show"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    EXPECT_EQ(shown.out, before);

    const process_result set = sim({"--set", "celsius=34"});
    EXPECT_EQ(set.exit_code, 125);
    EXPECT_EQ(set.err,
              launcher() + "cannot write the state file " + state_ + ": " + strerror(EROFS) + "\n");
    EXPECT_EQ(state_text(), before);
}

} // namespace
