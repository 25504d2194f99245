// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "launcher_options.h"

#include "launcher.h"
#include "path_walk.h"
#include "quote.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns the command line into checked settings and prepares the files a run depends on.
// parse_command_line matches words against the common rows and the launcher's own, and
// read_settings folds the result into board_settings, trying assignments and rules on scratch
// objects. open_state then applies the same assignments to the real state, and keep_state saves
// the state it is given. Refusals end the process through die, so launcher_begin must have run
// first.
std::string option_spelling(const option_row &row) {
    return std::string("--") + row.name;
}

// The result points into `own_rows` and the common table instead of copying rows, so the caller's
// rows must outlive the command_line.
command_line parse_command_line(int argc, char **argv, std::span<const option_row> own_rows) {
    std::vector<const option_row *> rows;
    for (const option_row &row : common_option_rows)
        rows.push_back(&row);
    for (const option_row &row : own_rows)
        rows.push_back(&row);
    // getopt_long hands back the row's place in this table.
    std::vector<option> long_options;
    // The leading '+' makes getopt_long stop at the first word that is no option, so the options
    // after TOOL are left for the tool.
    std::string short_options = "+";
    for (size_t i = 0; i < rows.size(); ++i) {
        // Values start at 256, above any character, so a long option cannot be mistaken for a
        // short one: --help is row 9 of the table and comes back as 265, and 265 - 256 finds the
        // row again.
        long_options.push_back({rows[i]->name,
                                rows[i]->takes_value ? required_argument : no_argument, nullptr,
                                static_cast<int>(256 + i)});
        if (rows[i]->short_name != 0) {
            short_options += rows[i]->short_name;
            if (rows[i]->takes_value)
                short_options += ':';
        }
    }
    long_options.push_back({nullptr, 0, nullptr, 0});

    command_line line;
    // getopt's own messages are turned off, because die reports errors in the launcher's name.
    opterr = 0;
    optind = 1;
    for (int c; (c = getopt_long(argc, argv, short_options.c_str(), long_options.data(),
                                 nullptr)) != -1;) {
        const option_row *row = nullptr;
        if (c >= 256)
            row = rows[static_cast<size_t>(c - 256)];
        for (size_t i = 0; row == nullptr && i < rows.size(); ++i)
            if (c != '?' && c != ':' && rows[i]->short_name == c)
                row = rows[i];
        if (row == nullptr) {
            // For an option without its argument, optopt holds the row's value (256 or more) or
            // the short letter. It is 0 for an unknown long name, and 0 must be kept from strchr,
            // which would find the string's closing NUL. The + 1 skips the '+' flag.
            if (optopt >= 256 ||
                (optopt != 0 && strchr(short_options.c_str() + 1, optopt) != nullptr))
                die(std::string("option '") + argv[optind - 1] + "' needs a value (see --help)");
            die(std::string("unknown option '") + argv[optind - 1] + "' (see --help)");
        }
        // Catches --stop= and --stop "" alike. read_settings relies on it, as an empty stop mode
        // there means that none was given.
        if (row->takes_value && optarg[0] == '\0')
            die("option '" + option_spelling(*row) + "' needs a value, not an empty one");
        // Help acts as soon as it is reached: an error in an earlier word is reported instead, and
        // later words are not read.
        if (row->id == option_help)
            print_and_exit(running_launcher().help, "help");
        if (row->id == option_version)
            print_and_exit(running_launcher().version, "version");
        if (row->scope == option_scope::run && line.first_run_option == nullptr)
            line.first_run_option = row;
        line.options.push_back({row, row->takes_value ? optarg : ""});
    }
    line.tool_word = optind;
    line.has_tool = optind < argc;
    return line;
}

void check_rules(const std::string &list, board_rule_action action, const std::string &source) {
    board_rules rules{};
    char error[message_size];
    if (!rules_parse_list(&rules, action, list.c_str(), error))
        die(source + ": " + error);
}

// Lists that each pass check_rules may still be too many in one board_rules, so all three are read
// into the same one. Checking them singly first lets a badly written rule be reported under its
// own option.
void check_rule_count(const std::string &refuse, const std::string &result,
                      const std::string &reply, const std::string &source) {
    // The driver holds the rules of every action together.
    board_rules rules{};
    char error[message_size];
    if (!rules_parse_list(&rules, BOARD_RULE_REFUSE, refuse.c_str(), error) ||
        !rules_parse_list(&rules, BOARD_RULE_RESULT, result.c_str(), error) ||
        !rules_parse_list(&rules, BOARD_RULE_REPLY, reply.c_str(), error))
        die(source + ": " + error);
}

board_settings read_settings(const command_line &line) {
    board_settings settings;
    // Options are taken in the order given: a repeated --state, --stop or --log keeps its last
    // value, while --set and the three rule options add up.
    for (const given_option &given : line.options) {
        const std::string &value = given.value;
        switch (given.row->id) {
        case option_state:
            settings.state_given = true;
            settings.state = value;
            break;
        case option_set:
            settings.sets.push_back(value);
            break;
        case option_reset:
            settings.reset = true;
            break;
        case option_show:
            settings.show = true;
            break;
        case option_refuse:
            add_list(settings.refuse, value);
            break;
        case option_result:
            add_list(settings.result, value);
            break;
        case option_reply:
            add_list(settings.reply, value);
            break;
        case option_stop:
            settings.stop = value;
            break;
        case option_log:
            settings.log = value;
            break;
        // Rows of the launcher's own, numbered from 100, are passed over here and stay in
        // line.options.
        default:
            break;
        }
    }
    // A value that cannot be set is reported before anything else is looked at.
    char error[message_size];
    for (const std::string &assignment : settings.sets) {
        // Each assignment is tried on fresh defaults, so its check depends neither on the state
        // file nor on the other assignments.
        board_state scratch;
        board_state_defaults(&scratch);
        if (!board_state_set(&scratch, assignment.c_str(), error)) {
            char quoted[message_size / 4];
            quote(quoted, assignment.c_str(), quote_form::piece);
            die(std::string("--set ") + quoted + ": " + error);
        }
    }
    check_rules(settings.refuse, BOARD_RULE_REFUSE, "--refuse");
    check_rules(settings.result, BOARD_RULE_RESULT, "--result");
    check_rules(settings.reply, BOARD_RULE_REPLY, "--reply");
    check_rule_count(settings.refuse, settings.result, settings.reply,
                     "--refuse, --result and --reply");
    board_rules rules{};
    if (!settings.stop.empty() && !rules_parse_stop(&rules, settings.stop.c_str(), error))
        die(std::string("--stop: ") + error);
    return settings;
}

// Both branches give an absolute path, so the result still names the same file after a change of
// the current folder.
std::string state_file_path(const board_settings &settings, const board_launcher &launcher) {
    if (settings.state_given)
        return absolute(settings.state);
    char path[PATH_MAX];
    char error[message_size];
    if (!board_state_path(path, launcher, error))
        die(error);
    return absolute(path);
}

void open_state(state_in_use &in_use, const std::string &path, const board_settings &settings,
                board_session_use use) {
    char error[message_size];
    const board_lock_wait wait = {running_launcher().name, 0};
    if (!board_session_begin(&in_use.session, path.c_str(), error, use, wait))
        die(error);
    // The reset comes before the assignments wherever it stood on the command line: "--set K=V
    // --reset" still ends with K set on top of the defaults. The old state is not loaded at all.
    if (settings.reset)
        board_state_defaults(&in_use.state);
    else if (!board_session_load(&in_use.session, &in_use.state, error))
        die(error);
    for (const std::string &assignment : settings.sets) {
        if (!board_state_set(&in_use.state, assignment.c_str(), error)) {
            // die leaves through exit, which destroys no local objects, so the session is ended by
            // hand first.
            board_session_end(&in_use.session);
            die(error);
        }
    }
    in_use.changed = settings.reset || !settings.sets.empty();
}

// Saves the `state` passed in, which need not be in_use.state, and does not look at
// in_use.changed; whether to save is the caller's decision.
void keep_state(state_in_use &in_use, const board_state &state) {
    char error[message_size];
    if (!board_session_save(&in_use.session, &state, error))
        die(error);
}

void show_state(const board_state &state) {
    char text[BOARD_STATE_TEXT_MAX];
    board_state_format(&state, text, sizeof text);
    fputs(text, stdout);
    if (fflush(stdout) != 0)
        die(std::string("cannot write the state: ") + strerror(errno));
}

// The request log must take lines before the tool runs, so that no request
// goes unlogged: a regular file, made if it is missing.
void check_log(const std::string &log) {
    char refused[message_size];
    const int fd =
        open_unshared(log.c_str(), O_WRONLY | O_APPEND, 0600, "the request log", refused);
    // A text in `refused` means the path was turned down for its ownership. With an empty text the
    // reason is in errno, which the next branch reports.
    if (fd < 0 && refused[0] != '\0')
        die(refused);
    if (fd < 0)
        die("cannot open the request log " + log + ": " + strerror(errno));
    struct stat status;
    // The type is read from the open descriptor, not from the path again, so it describes the very
    // file that was opened.
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    if (!regular)
        die("cannot log to " + log + ": not a regular file");
}

void check_unshared(const std::string &path, const char *what) {
    walked_path walked;
    char refused[message_size];
    // The walk makes no folders here, and one that fails with `refused` empty, as for a missing
    // folder, passes without a message.
    if (path_walk(&walked, path.c_str(), path_trust::shared_folders, false, what, refused))
        path_walk_end(&walked);
    else if (refused[0] != '\0')
        die(refused);
}
