// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The state file's session against another process that changes what lies
// beside the state file while a session runs, at the one moment when it
// matters: after the session looked at a file and before it opens it, or
// between reading the state and writing it back. A run of the built
// launchers cannot choose that moment, so this suite runs the session in its
// own process and stands in front of openat, which lets it act just before
// the session opens a file.
#include "state_session.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What another process does just before the session opens a file whose
// name holds `name_part`, given that name; done once.
struct planned_meddling {
    std::string name_part;
    bool creating; // only when the session makes the file: O_CREAT
    std::function<void(const char *name)> meddle;
};
planned_meddling *planned = nullptr;

} // namespace

extern "C" int openat(int folder, const char *name, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    if (planned != nullptr && strstr(name, planned->name_part.c_str()) != nullptr &&
        ((flags & O_CREAT) != 0) == planned->creating) {
        planned_meddling *now = planned;
        planned = nullptr;
        now->meddle(name);
    }
    using openat_function = int (*)(int, const char *, int, ...);
    static const auto next = reinterpret_cast<openat_function>(dlsym(RTLD_NEXT, "openat"));
    return next(folder, name, flags, mode);
}

namespace {

std::string file_text(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void make_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> listing(const std::string &folder) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Where the session is when another process meddles.
enum class moment {
    between_load_and_save, // the test meddles itself
    lock_opened,           // just before the lock that is there is opened
    new_file_made,         // just before the file for the new state is made
};

// In each case a file of the user's, "precious", must come out as it was,
// wherever the meddling put it.
struct meddling_case {
    const char *name;
    moment when;
    // Given the folder and the name the session is about to open; returns
    // the name of what it planted there, to be left as it is, or "".
    std::function<std::string(const std::string &folder, const std::string &opened)> meddle;
    std::string says;           // the session's message, or "" when it goes on
    std::string precious;       // where the precious text is afterwards
    std::set<std::string> left; // the folder's names afterwards, but the planted one
};

void PrintTo(const meddling_case &c, std::ostream *out) {
    *out << c.name;
}

const std::string precious_text = "precious\n";

// clang-format off
const meddling_case meddling_cases[] = {
    // Another file put in the state file's place after it was read is
    // refused, not replaced.
    {"state_file_replaced_by_another_file", moment::between_load_and_save,
     [](const std::string &f, const std::string &) {
         EXPECT_EQ(rename((f + "/precious").c_str(), (f + "/state").c_str()), 0);
         return std::string(); },
     "%F/state is not a state file (its first line is not '# board-sim state'); it is left as it is",
     "state", {"state", "state.lock"}},
    // A link put in the lock's place after it was looked at is not
    // followed, here to a fifo, which nothing may open.
    {"lock_replaced_by_a_link", moment::lock_opened,
     [](const std::string &f, const std::string &) {
         EXPECT_EQ(mkfifo((f + "/fifo").c_str(), 0600), 0);
         EXPECT_EQ(symlink("fifo", (f + "/link").c_str()), 0);
         EXPECT_EQ(rename((f + "/link").c_str(), (f + "/state.lock").c_str()), 0);
         return std::string("fifo"); },
     "the state file's lock %F/state.lock is a symbolic link, not a plain file of yours; it is left as it is",
     "precious", {"precious", "state", "state.lock"}},
    // A file put under the new state's name just before it is made, here a
    // hard link to the precious file, is not written into: the new state
    // takes another name.
    {"new_file_name_taken", moment::new_file_made,
     [](const std::string &f, const std::string &opened) {
         EXPECT_EQ(link((f + "/precious").c_str(), (f + "/" + opened).c_str()), 0);
         return opened; },
     "", "precious", {"precious", "state", "state.lock"}},
};
// clang-format on

class session_meddled_with : public ::testing::TestWithParam<meddling_case> {
  protected:
    void SetUp() override {
        char name[] = "/tmp/board-session-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder_ = name;
        state_ = folder_ + "/state";
        board_state state;
        board_state_defaults(&state);
        char text[BOARD_STATE_TEXT_MAX];
        make_file(state_, std::string(text, board_state_format(&state, text, sizeof text)));
        make_file(folder_ + "/precious", precious_text);
        // The lock file, as a run that kept its state leaves it.
        make_file(state_ + ".lock", "");
    }
    void TearDown() override {
        planned = nullptr;
        std::filesystem::remove_all(folder_);
    }
    std::string folder_, state_;
};

TEST_P(session_meddled_with, keeps_what_is_not_its_own) {
    const meddling_case &c = GetParam();
    std::string planted;
    planned_meddling meddling = {c.when == moment::lock_opened ? "state.lock" : "state.new-",
                                 c.when == moment::new_file_made,
                                 [&](const char *opened) { planted = c.meddle(folder_, opened); }};
    if (c.when != moment::between_load_and_save)
        planned = &meddling;

    board_session session;
    board_state state;
    char error[message_size] = "";
    bool went_on = board_session_begin(&session, state_.c_str(), error) &&
                   board_session_load(&session, &state, error);
    if (went_on) {
        if (c.when == moment::between_load_and_save)
            planted = c.meddle(folder_, "");
        state.celsius = 60;
        went_on = board_session_save(&session, &state, error);
        board_session_end(&session);
    }
    EXPECT_EQ(planned, nullptr) << "the session never opened the file";

    std::string says = c.says;
    if (says.find("%F") != std::string::npos)
        says.replace(says.find("%F"), 2, folder_);
    if (says.empty()) {
        EXPECT_TRUE(went_on) << error;
        EXPECT_NE(file_text(state_).find("celsius=60\n"), std::string::npos) << file_text(state_);
    } else {
        EXPECT_FALSE(went_on);
        EXPECT_EQ(std::string(error), says);
    }
    EXPECT_EQ(file_text(folder_ + "/" + c.precious), precious_text);
    std::set<std::string> left = c.left;
    if (!planted.empty())
        left.insert(planted);
    EXPECT_EQ(listing(folder_), left);
}

INSTANTIATE_TEST_SUITE_P(state_file, session_meddled_with, ::testing::ValuesIn(meddling_cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
