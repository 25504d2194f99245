// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-sim: run a board tool on the simulated board.
#include "board_state.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef BOARD_SIM_PRELOAD_RELATIVE
#define BOARD_SIM_PRELOAD_RELATIVE "../lib/board-sim/libboard-sim.so"
#endif

namespace {

// Exit statuses of our own, apart from any the tool may give.
constexpr int status_sim_error = 125;
constexpr int status_cannot_run = 126;
constexpr int status_not_found = 127;

constexpr const char help_text[] = R"(Usage: board-sim [OPTION]... [TOOL [ARG]...]
Run a board tool against a simulated board instead of the egiga0 driver.

The simulator is preloaded into TOOL; it serves the private requests on
"egiga0" from a state file that persists across runs, as a real board keeps its
settings, and passes every other ioctl on to the system. Without TOOL, only the
state options are carried out. A TOOL without a slash is looked for beside
board-sim first, then in ../sbin from there (where the tools are installed),
then on PATH.

Board state (kept in the state file):
  --state FILE        use FILE as the state file (default: $BOARD_SIM_STATE, else
                      $XDG_STATE_HOME/board-sim/state, else
                      ~/.local/state/board-sim/state)
  --set KEY=VALUE     change one value before the run; may be repeated
  --reset             go back to the board's defaults before the run
  --show              print the state (after --reset and --set) and exit
                      unless TOOL is given
  Keys: standby_timeout, disk_mask, standby_state, served_requests (unsigned
  32-bit); program_speed, actual_speed, status (signed 32-bit); celsius,
  last_command_byte (0 to 255). The clock follows the system clock; pin a
  field with clock_seconds, clock_minutes, clock_hours, clock_weekday,
  clock_day, clock_month, clock_reserved or clock_year (0 to 255, also values
  no real board sends), and let all follow the system clock again with
  clock=system. Values are decimal or 0x hexadecimal.

This run only:
  --refuse KIND[:OP]=ERROR   refuse matching requests with -1 and errno ERROR
                      (a name such as EIO or EOPNOTSUPP, or a number)
  --result KIND[:OP]=N       serve matching requests but return N from ioctl
  --reply KIND[:OP]=HEX      the driver writes these bytes into the record (at
                      most the record's size), also when it refuses
  --stop halt|return  the stop command kills the tool as a halting board would
                      (default), or returns 0
  --log FILE          append a line per socket and per request to FILE: the
                      request number, every byte of the ifreq, the record as
                      received and as replied, and the result
  --emulator COMMAND  run TOOL under COMMAND, split at blanks (for example
                      "qemu-arm -L /usr/arm-linux-gnueabi"); the simulator is
                      then passed to the target with -E LD_PRELOAD=...
  --preload LIB[:LIB...]  the simulator library to preload, with any that
                      must come before it (default: the one installed beside
                      board-sim)
  --help              print this help and exit

KIND is standby, clock, temperature, command, speed or a request number; OP is
the operation code (standby op word, speed op byte, command code). Options may
be repeated; rules may also be given as comma-separated lists.

Exit status: that of TOOL; 125 when board-sim itself fails (bad option, state
file that cannot be read, parsed or written), 126 when TOOL cannot be run, 127
when it is not found.
)";

[[noreturn]] void die(const std::string &message) {
    fprintf(stderr, "board-sim: %s\n", message.c_str());
    exit(status_sim_error);
}

std::string own_folder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string exe(path, static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/'));
}

std::string absolute(const std::string &path) {
    if (path.empty() || path[0] == '/')
        return path;
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) == nullptr)
        die(std::string("cannot find the current folder: ") + strerror(errno));
    return std::string(here) + "/" + path;
}

std::vector<std::string> split_words(const std::string &text) {
    std::vector<std::string> words;
    size_t start = 0;
    while ((start = text.find_first_not_of(" \t", start)) != std::string::npos) {
        const size_t end = text.find_first_of(" \t", start);
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

bool exists(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

struct options {
    std::string state;
    std::vector<std::string> sets;
    bool reset = false;
    bool show = false;
    std::string refuse, result, reply, stop, log, emulator, preload;
};

void add_list(std::string &list, const char *item) {
    if (!list.empty())
        list += ',';
    list += item;
}

options parse(int argc, char **argv, int *first_tool_word) {
    enum {
        o_state = 256,
        o_set,
        o_reset,
        o_show,
        o_refuse,
        o_result,
        o_reply,
        o_stop,
        o_log,
        o_emulator,
        o_preload,
        o_help
    };
    static const option long_options[] = {
        {"state", required_argument, nullptr, o_state},
        {"set", required_argument, nullptr, o_set},
        {"reset", no_argument, nullptr, o_reset},
        {"show", no_argument, nullptr, o_show},
        {"refuse", required_argument, nullptr, o_refuse},
        {"result", required_argument, nullptr, o_result},
        {"reply", required_argument, nullptr, o_reply},
        {"stop", required_argument, nullptr, o_stop},
        {"log", required_argument, nullptr, o_log},
        {"emulator", required_argument, nullptr, o_emulator},
        {"preload", required_argument, nullptr, o_preload},
        {"help", no_argument, nullptr, o_help},
        {nullptr, 0, nullptr, 0},
    };
    options chosen;
    opterr = 0;
    int option_index = 0;
    for (int c; (c = getopt_long(argc, argv, "+", long_options, &option_index)) != -1;) {
        switch (c) {
        case o_state:
            chosen.state = optarg;
            break;
        case o_set:
            chosen.sets.emplace_back(optarg);
            break;
        case o_reset:
            chosen.reset = true;
            break;
        case o_show:
            chosen.show = true;
            break;
        case o_refuse:
            add_list(chosen.refuse, optarg);
            break;
        case o_result:
            add_list(chosen.result, optarg);
            break;
        case o_reply:
            add_list(chosen.reply, optarg);
            break;
        case o_stop:
            chosen.stop = optarg;
            break;
        case o_log:
            chosen.log = optarg;
            break;
        case o_emulator:
            chosen.emulator = optarg;
            break;
        case o_preload:
            chosen.preload = optarg;
            break;
        case o_help:
            fputs(help_text, stdout);
            exit(fflush(stdout) == 0 ? 0 : status_sim_error);
        default:
            if (optopt >= o_state)
                die(std::string("option '") + argv[optind - 1] + "' needs a value (see --help)");
            die(std::string("unknown option '") + argv[optind - 1] + "' (see --help)");
        }
    }
    *first_tool_word = optind;
    return chosen;
}

} // namespace

int main(int argc, char **argv) {
    int tool_word = 0;
    options chosen = parse(argc, argv, &tool_word);
    char error[sim_error_size];

    // Rules are checked here so that a mistake is ours to report, not the tool's.
    sim_rules rules{};
    if (!sim_rules_parse(&rules, RULE_REFUSE, chosen.refuse.c_str(), error) ||
        !sim_rules_parse(&rules, RULE_RESULT, chosen.result.c_str(), error) ||
        !sim_rules_parse(&rules, RULE_REPLY, chosen.reply.c_str(), error) ||
        (!chosen.stop.empty() && !sim_rules_parse_stop(&rules, chosen.stop.c_str(), error)))
        die(error);

    if (!chosen.state.empty())
        setenv("BOARD_SIM_STATE", absolute(chosen.state).c_str(), 1);
    char state_path[4096];
    if (!board_state_path(state_path, sizeof state_path, error))
        die(error);
    setenv("BOARD_SIM_STATE", absolute(state_path).c_str(), 1);

    board_session session;
    board_state state;
    if (!board_session_begin(&session, state_path, error))
        die(error);
    if (chosen.reset)
        board_state_defaults(&state);
    else if (!board_session_load(&session, &state, error))
        die(error);
    for (const std::string &assignment : chosen.sets)
        if (!board_state_set(&state, assignment.c_str(), error))
            die("--set " + assignment + ": " + error);
    if ((chosen.reset || !chosen.sets.empty()) && !board_session_save(&session, &state, error))
        die(error);
    board_session_end(&session);

    if (chosen.show) {
        char text[2048];
        board_state_format(&state, text, sizeof text);
        fputs(text, stdout);
        if (fflush(stdout) != 0)
            die(std::string("cannot write the state: ") + strerror(errno));
    }
    if (tool_word >= argc)
        return 0;

    const auto set_or_keep = [](const char *variable, const std::string &value) {
        if (!value.empty())
            setenv(variable, value.c_str(), 1);
    };
    set_or_keep("BOARD_SIM_REFUSE", chosen.refuse);
    set_or_keep("BOARD_SIM_RESULT", chosen.result);
    set_or_keep("BOARD_SIM_REPLY", chosen.reply);
    set_or_keep("BOARD_SIM_STOP", chosen.stop);
    set_or_keep("BOARD_SIM_LOG", chosen.log.empty() ? "" : absolute(chosen.log));

    const std::string folder = own_folder();
    // A list of libraries, the simulator's among them, as LD_PRELOAD takes it.
    std::string preload;
    std::string libraries =
        chosen.preload.empty() ? folder + "/" + BOARD_SIM_PRELOAD_RELATIVE : chosen.preload;
    for (size_t start = 0; start <= libraries.size();) {
        const size_t colon = std::min(libraries.find(':', start), libraries.size());
        const std::string library = absolute(libraries.substr(start, colon - start));
        if (!exists(library))
            die("library " + library + " not found (see --preload)");
        preload += (preload.empty() ? "" : ":") + library;
        start = colon + 1;
    }

    // The tool sees the name it was given, as if a shell had found it.
    std::string tool_name = argv[tool_word];
    std::string tool = tool_name;
    if (tool.find('/') == std::string::npos) {
        for (const std::string &candidate : {folder + "/" + tool, folder + "/../sbin/" + tool}) {
            if (exists(candidate)) {
                tool = candidate;
                break;
            }
        }
    }

    std::vector<std::string> words = split_words(chosen.emulator);
    std::string program = tool;
    if (words.empty()) {
        setenv("LD_PRELOAD", preload.c_str(), 1);
        words.push_back(tool_name);
    } else {
        // The emulator itself must not load the target's library.
        unsetenv("LD_PRELOAD");
        program = words[0];
        words.insert(words.end(), {"-E", "LD_PRELOAD=" + preload, "-0", tool_name, tool});
    }
    std::vector<char *> command;
    for (std::string &word : words)
        command.push_back(word.data());
    for (int i = tool_word + 1; i < argc; ++i)
        command.push_back(argv[i]);
    command.push_back(nullptr);
    if (program.find('/') != std::string::npos)
        execv(program.c_str(), command.data());
    else
        execvp(program.c_str(), command.data());
    const int exec_errno = errno;
    fprintf(stderr, "board-sim: cannot run %s: %s\n", program.c_str(), strerror(exec_errno));
    return exec_errno == ENOENT ? status_not_found : status_cannot_run;
}
