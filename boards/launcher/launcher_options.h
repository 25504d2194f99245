// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The launchers' command line: one table of options that both take, which
// each launcher extends with rows of its own, read and checked by one parser
// before anything runs, in the same words with each launcher's own name.
#pragma once

#include "rule_text.h"
#include "state_session.h"

#include <span>
#include <string>
#include <vector>

// Where an option acts.
enum class option_scope {
    state,    // the board's state: works without a tool
    run,      // one run only: board-sim needs TOOL, board-vm opens its shell
    launcher, // the launcher itself: help, version, where its board is
};

struct option_row {
    const char *name; // without the leading "--"
    char short_name;  // 0 for none
    bool takes_value;
    option_scope scope;
    int id;
};

// The options both launchers take; a launcher numbers its own from
// option_own_first.
enum common_option {
    option_state = 1,
    option_set,
    option_reset,
    option_show,
    option_refuse,
    option_result,
    option_reply,
    option_stop,
    option_log,
    option_help,
    option_version,
    option_own_first = 100,
};

// clang-format off
inline constexpr option_row common_option_rows[] = {
    {"state",   0,   true,  option_scope::state,    option_state},
    {"set",     0,   true,  option_scope::state,    option_set},
    {"reset",   0,   false, option_scope::state,    option_reset},
    {"show",    0,   false, option_scope::state,    option_show},
    {"refuse",  0,   true,  option_scope::run,      option_refuse},
    {"result",  0,   true,  option_scope::run,      option_result},
    {"reply",   0,   true,  option_scope::run,      option_reply},
    {"stop",    0,   true,  option_scope::run,      option_stop},
    {"log",     0,   true,  option_scope::run,      option_log},
    {"help",    'h', false, option_scope::launcher, option_help},
    {"version", 0,   false, option_scope::launcher, option_version},
};
// clang-format on

struct given_option {
    const option_row *row;
    std::string value;
};

struct command_line {
    std::vector<given_option> options; // in the order given
    int tool_word = 0;                 // the index of TOOL in argv, argc when none
    bool has_tool = false;
    const option_row *first_run_option = nullptr;
};

// Reads the options before TOOL from the common rows and `own_rows`. An
// unknown option, a missing or empty value, --help and --version end the
// launcher here.
command_line parse_command_line(int argc, char **argv, std::span<const option_row> own_rows);

// What the common options ask of the board, checked: every --set applies,
// every rule reads, the stop mode is one of the two.
struct board_settings {
    bool state_given = false;
    std::string state;
    std::vector<std::string> sets;
    bool reset = false;
    bool show = false;
    // comma-separated rule lists, as the driver takes them
    std::string refuse, result, reply;
    std::string stop, log;
};

board_settings read_settings(const command_line &line);

// "--NAME", as the user wrote the option.
std::string option_spelling(const option_row &row);

// Checks a comma-separated rule list, naming where it came from in a message.
void check_rules(const std::string &list, board_rule_action action, const std::string &source);
// Checks that the three actions' lists together fit the driver's rules.
void check_rule_count(const std::string &refuse, const std::string &result,
                      const std::string &reply, const std::string &source);

// The request log must take lines before the run, so that no request goes
// unlogged: a regular file, made if it is missing.
void check_log(const std::string &log);
// A file that is written after the run, refused before it when another
// user could have put it in its place (path_walk.h); a file that cannot be
// written is found out when it is written.
void check_unshared(const std::string &path, const char *what);

// The board's state for this run: loaded, or the defaults after --reset,
// with every --set applied; under the state file's lock when it is to be
// changed.
struct state_in_use {
    board_session session;
    board_state state;
    bool changed = false; // by --reset or --set: to be kept
};

// The state file of the settings, or of the launcher's default.
std::string state_file_path(const board_settings &settings, const board_launcher &launcher);
// A run that only reads the state (board_session_use::read) takes no lock and
// makes nothing. A failure ends the run with nothing of it left.
void open_state(state_in_use &in_use, const std::string &path, const board_settings &settings,
                board_session_use use = board_session_use::change);
void keep_state(state_in_use &in_use, const board_state &state);
// Prints the state as the state file holds it.
void show_state(const board_state &state);
