// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-sim: run a board tool on the simulated board.
#include "board_model.h"
#include "board_rules.h"
#include "board_state.h"
#include "launcher_support.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef BOARD_SIM_PRELOAD_RELATIVE
#define BOARD_SIM_PRELOAD_RELATIVE "../lib/board-sim/libboard-sim.so"
#endif
#ifndef BOARD_SIM_VERSION
#define BOARD_SIM_VERSION "unknown"
#endif

namespace {

// Exit statuses of our own, apart from any the tool may give.
constexpr int status_sim_error = 125;
constexpr int status_cannot_run = 126;
constexpr int status_not_found = 127;

constexpr const char usage_text[] = "Usage: board-sim [OPTION]... [TOOL [ARG]...]\n"
                                    "Try 'board-sim --help' for more information.\n";

constexpr const char help_text[] = R"(Usage: board-sim [OPTION]... [TOOL [ARG]...]
Run a board tool against a simulated board instead of the egiga0 driver.

The simulator is preloaded into TOOL; it serves the private requests on
"egiga0" from a state file that persists across runs, as a real board keeps its
settings, and passes every other ioctl on to the system. Without TOOL, only the
state options are carried out. A TOOL without a slash is looked for beside
board-sim first, then in ../sbin from there (where the tools are installed),
then on PATH. TOOL and the preloaded library must be built for the same
machine, and with --emulator for the machine it emulates.

Board state (kept in the state file):
  --state FILE        use FILE as the state file (default: $BOARD_SIM_STATE, else
                      $XDG_STATE_HOME/board-sim/state, else
                      ~/.local/state/board-sim/state); a missing file and its
                      folder are made, a symbolic link is followed, and only a
                      file that begins with "# board-sim state" is replaced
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

This run only (these need TOOL):
  --refuse KIND[:OP]=ERROR   refuse matching requests with -1 and errno ERROR
                      (a name such as EIO or EOPNOTSUPP, or a number from 1
                      to 4095)
  --result KIND[:OP]=N       serve matching requests but return N from ioctl
  --reply KIND[:OP]=HEX      the driver writes these bytes into the record (at
                      most the record's size), also when it refuses
  --stop halt|return  the stop command halts the board (default): the tool is
                      killed by SIGKILL, status 137 in a shell; or it returns 0
  --log FILE          append a line per socket and per request to FILE: the
                      request number, every byte of the ifreq, the record as
                      received and as replied, and the result
  --emulator COMMAND  run TOOL under COMMAND, split at blanks (for example
                      "qemu-arm -L /usr/arm-linux-gnueabi"); the simulator is
                      then passed to the target with -E LD_PRELOAD=...
  --preload LIB[:LIB...]  the simulator library to preload, with any that
                      must come before it (default: the one installed beside
                      board-sim)

  -h, --help          print this help and exit
  --version           print the version and exit

KIND is standby, clock, temperature, command, speed or a request number. OP is
the operation code: for standby the op word, 1 set the timeout, 2 get the
disks, 3 get the state; for speed the op byte, 1 set, 2 get; for command the
code byte, 8 set the byte, 0 stop. Clock and temperature have none. Options
may be repeated; rules may also be given as comma-separated lists.

Environment:
  BOARD_SIM_STATE     the state file when --state is not given
  BOARD_SIM_REFUSE, BOARD_SIM_RESULT, BOARD_SIM_REPLY
                      rules as --refuse, --result and --reply take them,
                      comma-separated; the options add to them
  BOARD_SIM_STOP      halt or return, when --stop is not given
  BOARD_SIM_LOG       the request log when --log is not given
  board-sim hands the rules and the log to its driver in these variables.

Exit status: that of TOOL (137 when the stop command halted it); 125 when
board-sim itself fails (bad option, a state file that cannot be read, parsed or
written, a log that cannot be written, a tool built for another machine), 126
when TOOL cannot be run, 127 when it is not found.
)";

} // namespace

[[noreturn]] void die(const std::string &message) {
    fprintf(stderr, "board-sim: %s\n", message.c_str());
    exit(status_sim_error);
}

namespace {

[[noreturn]] void die_running(const std::string &program, int error) {
    fprintf(stderr, "board-sim: cannot run %s: %s\n", program.c_str(), strerror(error));
    exit(error == ENOENT ? status_not_found : status_cannot_run);
}

// Prints a text of ours to standard output, or says why it could not.
[[noreturn]] void print_and_exit(const char *text, const char *what) {
    fputs(text, stdout);
    if (fflush(stdout) != 0 || ferror(stdout))
        die(std::string("cannot write the ") + what + ": " + strerror(errno));
    exit(0);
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

// The file execvp would run for `name`, or the error it would give.
std::string find_program(const std::string &name, int *error) {
    *error = 0;
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) != 0)
            *error = errno;
        return name;
    }
    const char *path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    int first_error = ENOENT;
    for (size_t start = 0; start <= folders.size();) {
        const size_t colon = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, colon - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat status;
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
            first_error = EACCES;
        }
        start = colon + 1;
    }
    *error = first_error;
    return name;
}

// What an ELF file is built for: its class, byte order and machine.
struct machine {
    int bits = 0; // 0: not an ELF file
    bool little_endian = true;
    unsigned number = 0;
    bool operator==(const machine &) const = default;
};

machine machine_of(const std::string &path) {
    machine found;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return found;
    unsigned char header[20];
    const bool whole = read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    close(fd);
    if (!whole ||
        memcmp(header,
               "\x7f"
               "ELF",
               4) != 0 ||
        (header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2))
        return found;
    found.bits = header[4] == 1 ? 32 : 64;
    found.little_endian = header[5] == 1;
    found.number =
        found.little_endian ? header[18] | header[19] << 8 : header[18] << 8 | header[19];
    return found;
}

constexpr struct {
    unsigned number;
    const char *name;
    const char *qemu; // the user-mode emulator of this machine
} machine_names[] = {
    {3, "x86", "i386"},          {62, "x86-64", "x86_64"},   {40, "ARM", "arm"},
    {183, "AArch64", "aarch64"}, {243, "RISC-V", "riscv64"},
};

std::string describe(const machine &m) {
    std::string name = "machine " + std::to_string(m.number);
    for (const auto &known : machine_names)
        if (known.number == m.number)
            name = known.name;
    return std::to_string(m.bits) + "-bit " + (m.little_endian ? "little" : "big") + "-endian " +
           name;
}

// The machine a qemu user-mode emulator runs, from its name, when it is known.
bool emulated_machine(const std::string &emulator, machine *m) {
    std::string name = emulator.substr(emulator.rfind('/') + 1);
    if (name.size() > 7 && name.ends_with("-static"))
        name.resize(name.size() - 7);
    if (!name.starts_with("qemu-"))
        return false;
    name = name.substr(5);
    for (const auto &known : machine_names) {
        if (name == known.qemu || (known.number == 40 && name == "armeb")) {
            m->number = known.number;
            m->bits = known.number == 62 || known.number == 183 || known.number == 243 ? 64 : 32;
            m->little_endian = name != "armeb";
            return true;
        }
    }
    return false;
}

struct options {
    bool state_given = false;
    std::string state;
    std::vector<std::string> sets;
    bool reset = false;
    bool show = false;
    std::string refuse, result, reply, stop, log, emulator, preload;
    // The first option given that only a run can use.
    std::string run_only;
};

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
        o_help,
        o_version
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
        {"version", no_argument, nullptr, o_version},
        {nullptr, 0, nullptr, 0},
    };
    options chosen;
    opterr = 0;
    int option_index = 0;
    for (int c; (c = getopt_long(argc, argv, "+h", long_options, &option_index)) != -1;) {
        if (c >= o_state && c != o_reset && c != o_show && c < o_help && optarg[0] == '\0')
            die(std::string("option '--") + long_options[option_index].name +
                "' needs a value, not an empty one");
        if (c >= o_refuse && c <= o_preload && chosen.run_only.empty())
            chosen.run_only = std::string("--") + long_options[option_index].name;
        switch (c) {
        case o_state:
            chosen.state_given = true;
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
        case 'h':
        case o_help:
            print_and_exit(help_text, "help");
        case o_version:
            print_and_exit("board-sim " BOARD_SIM_VERSION "\n", "version");
        default:
            if (optopt >= o_state)
                die(std::string("option '") + argv[optind - 1] + "' needs a value (see --help)");
            die(std::string("unknown option '") + argv[optind - 1] + "' (see --help)");
        }
    }
    *first_tool_word = optind;
    return chosen;
}

// Rules are checked here so that a mistake is ours to report, not the tool's.
void check_rules(const std::string &list, board_rule_action action, const std::string &source) {
    board_rules rules{};
    char error[sim_error_size];
    if (!sim_rules_parse(&rules, action, list.c_str(), error))
        die(source + ": " + error);
}

// A rule list from the environment and the options, in that order, each
// checked and named as where it came from.
std::string joined_rules(const char *variable, board_rule_action action, const char *option,
                         const std::string &from_options) {
    const char *inherited = getenv(variable);
    std::string list = inherited != nullptr ? inherited : "";
    check_rules(list, action, variable);
    check_rules(from_options, action, option);
    if (!from_options.empty())
        add_list(list, from_options.c_str());
    check_rules(list, action, std::string(variable) + " and " + option);
    return list;
}

// The request log must take lines before the tool runs, so that no request
// goes unlogged: a regular file, made if it is missing.
void check_log(const std::string &log) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        die("cannot open the request log " + log + ": " + strerror(errno));
    struct stat status;
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    if (!regular)
        die("cannot log to " + log + ": not a regular file");
}

// What is run: the tool, or the emulator that runs it.
struct launch {
    std::string program;
    std::vector<std::string> words;
};

launch prepare_run(const options &chosen, int argc, char **argv, int tool_word) {
    const std::string folder = own_folder();
    // A list of libraries, the simulator's among them, as LD_PRELOAD takes it.
    std::string preload;
    std::vector<std::string> libraries;
    const std::string listed =
        chosen.preload.empty() ? folder + "/" + BOARD_SIM_PRELOAD_RELATIVE : chosen.preload;
    for (size_t start = 0; start <= listed.size();) {
        const size_t colon = std::min(listed.find(':', start), listed.size());
        const std::string library = absolute(listed.substr(start, colon - start));
        if (library.empty() || !exists(library))
            die("library '" + library + "' not found (see --preload)");
        libraries.push_back(library);
        preload += (preload.empty() ? "" : ":") + library;
        start = colon + 1;
    }

    // The tool sees the name it was given, as if a shell had found it.
    const std::string tool_name = argv[tool_word];
    std::string tool = tool_name;
    if (tool.find('/') == std::string::npos) {
        for (const std::string &candidate : {folder + "/" + tool, folder + "/../sbin/" + tool}) {
            if (exists(candidate)) {
                tool = candidate;
                break;
            }
        }
    }
    int error = 0;
    tool = find_program(tool, &error);
    if (error != 0)
        die_running(tool, error);

    // A tool built for another machine than its simulator would run on no
    // board at all, or not at all: refuse it before anything runs.
    const machine tool_machine = machine_of(tool);
    for (const std::string &library : libraries) {
        const machine library_machine = machine_of(library);
        if (library_machine.bits == 0)
            die("library " + library + " is not an ELF library (see --preload)");
        if (tool_machine.bits != 0 && !(tool_machine == library_machine))
            die(tool + " is built for " + describe(tool_machine) + " but the library " + library +
                " for " + describe(library_machine) +
                ": preload the simulator built with the tool (see --preload)");
    }

    launch run;
    std::vector<std::string> emulator = split_words(chosen.emulator);
    if (emulator.empty()) {
        run.program = tool;
        run.words = {tool_name};
    } else {
        run.program = find_program(emulator[0], &error);
        if (error != 0)
            die_running(emulator[0], error);
        machine emulated;
        if (tool_machine.bits == 0)
            die(tool + " is not a program that " + emulator[0] + " can run");
        if (emulated_machine(run.program, &emulated) && !(emulated == tool_machine))
            die(tool + " is built for " + describe(tool_machine) + ", but " + emulator[0] +
                " runs " + describe(emulated) + " programs");
        run.words = emulator;
        run.words.insert(run.words.end(), {"-E", "LD_PRELOAD=" + preload, "-0", tool_name, tool});
    }
    for (int i = tool_word + 1; i < argc; ++i)
        run.words.emplace_back(argv[i]);
    if (emulator.empty())
        setenv("LD_PRELOAD", preload.c_str(), 1);
    else
        // The emulator itself must not load the target's library.
        unsetenv("LD_PRELOAD");
    return run;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fputs(usage_text, stderr);
        return status_sim_error;
    }
    int tool_word = 0;
    const options chosen = parse(argc, argv, &tool_word);
    const bool tool_given = tool_word < argc;
    if (!tool_given && !chosen.run_only.empty())
        die(chosen.run_only + " needs a TOOL to run (see --help)");
    char error[sim_error_size];
    // A value that cannot be set is reported before anything else is looked at.
    for (const std::string &assignment : chosen.sets) {
        board_state scratch;
        board_state_defaults(&scratch);
        if (!board_state_set(&scratch, assignment.c_str(), error)) {
            char quoted[sim_error_size / 4];
            sim_quote(quoted, sizeof quoted, assignment.c_str());
            die(std::string("--set ") + quoted + ": " + error);
        }
    }

    launch run;
    if (tool_given) {
        const std::string refuse =
            joined_rules(rules_refuse_variable, BOARD_RULE_REFUSE, "--refuse", chosen.refuse);
        const std::string result =
            joined_rules(rules_result_variable, BOARD_RULE_RESULT, "--result", chosen.result);
        const std::string reply =
            joined_rules(rules_reply_variable, BOARD_RULE_REPLY, "--reply", chosen.reply);
        const char *inherited_stop = getenv(rules_stop_variable);
        const std::string stop = !chosen.stop.empty()        ? chosen.stop
                                 : inherited_stop != nullptr ? inherited_stop
                                                             : "";
        board_rules rules{};
        if (!stop.empty() && !sim_rules_parse_stop(&rules, stop.c_str(), error))
            die(std::string(chosen.stop.empty() ? rules_stop_variable : "--stop") + ": " + error);
        const char *inherited_log = getenv("BOARD_SIM_LOG");
        const std::string log = absolute(!chosen.log.empty()        ? chosen.log
                                         : inherited_log != nullptr ? inherited_log
                                                                    : "");
        if (!log.empty())
            check_log(log);
        setenv(rules_refuse_variable, refuse.c_str(), 1);
        setenv(rules_result_variable, result.c_str(), 1);
        setenv(rules_reply_variable, reply.c_str(), 1);
        setenv(rules_stop_variable, stop.c_str(), 1);
        setenv("BOARD_SIM_LOG", log.c_str(), 1);
        // Everything that could keep the tool from starting is found out
        // before the state is changed.
        run = prepare_run(chosen, argc, argv, tool_word);
    }

    if (chosen.state_given)
        setenv("BOARD_SIM_STATE", absolute(chosen.state).c_str(), 1);
    char state_path[4096];
    if (!board_state_path(state_path, sizeof state_path, board_sim_launcher, error))
        die(error);
    setenv("BOARD_SIM_STATE", absolute(state_path).c_str(), 1);

    board_session session;
    board_state state;
    if (!board_session_begin(&session, absolute(state_path).c_str(), error))
        die(error);
    if (chosen.reset)
        board_state_defaults(&state);
    else if (!board_session_load(&session, &state, error))
        die(error);
    for (const std::string &assignment : chosen.sets)
        if (!board_state_set(&state, assignment.c_str(), error))
            die(error);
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
    if (!tool_given)
        return 0;

    std::vector<char *> command;
    for (std::string &word : run.words)
        command.push_back(word.data());
    command.push_back(nullptr);
    execv(run.program.c_str(), command.data());
    die_running(run.program, errno);
}
