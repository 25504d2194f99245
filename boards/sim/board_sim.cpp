// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-sim: run a board tool on the simulated board.
#include "elf_machine.h"
#include "launcher.h"
#include "launcher_options.h"
#include "sim_environment.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifndef BOARD_SIM_PRELOAD_RELATIVE
// Starts a board tool with the simulator library preloaded, or only carries out state options when
// no tool is given. main parses the command line, joins rules from the environment with those from
// the options, and exports them, the log and the state path as environment variables for the
// preloaded driver. prepare_run settles which program to execute, with which words and libraries,
// and does so before the state is opened. After the state work is finished, execv replaces this
// process, so the tool's exit status becomes that of the run.
#define BOARD_SIM_PRELOAD_RELATIVE "../lib/board-sim/libboard-sim.so"
#endif
#ifndef BOARD_SIM_VERSION
// A build that defines this must give a quoted string, because it is joined to the literals beside
// it in board_sim_identity.
#define BOARD_SIM_VERSION "unknown"
#endif

namespace {

constexpr const char usage_text[] = "Usage: board-sim [OPTION]... [TOOL [ARG]...]\n"
                                    "Try 'board-sim --help' for more information.\n";

// The raw literal ends at the first closing parenthesis that is directly followed by a double
// quote, so the help text must not contain that pair.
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

The state file is locked while it changes, by FILE.lock beside it, which must
be a plain file of your own. A run that finds it in use says so at once
("waiting for the state file FILE, in use by process N") and waits; a TOOL's
requests wait for other runs' without a word unless a wait passes a second.
Either gives up when one process has held the state file for 10 seconds, or
after 60 seconds in all. A run that only reads it, such as --show, takes no
lock.

In a folder that every user may write in, such as /tmp, board-sim follows no
symbolic link and uses no file of another user's, unless that user owns the
folder: not on the way to the state file, nor for the file, its lock or the
log. It says which path it refused, and whose it is.

Exit status: that of TOOL (137 when the stop command halted it); 125 when
board-sim itself fails (bad option, a state file that cannot be read, parsed or
written or that stays in use, a log that cannot be written, a tool built for
another machine), 126 when TOOL cannot be run, 127 when it is not found.
)";

constexpr launcher_identity board_sim_identity = {"board-sim", usage_text, help_text,
                                                  "board-sim " BOARD_SIM_VERSION "\n"};

// Splits at blanks and tabs only. Quotes have no effect, so a path with a blank in it cannot be
// passed through --emulator as one word.
std::vector<std::string> split_words(const std::string &text) {
    std::vector<std::string> words;
    size_t start = 0;
    while ((start = text.find_first_not_of(" \t", start)) != std::string::npos) {
        // For the last word end is npos; substr then takes the rest of the text, and the next
        // search from npos ends the loop.
        const size_t end = text.find_first_of(" \t", start);
        words.push_back(text.substr(start, end - start));
        start = end;
    }
    return words;
}

// The file execvp would run for `name`, or the error it would give.
std::string find_program(const std::string &name, int *error) {
    *error = 0;
    // A name with a slash is not searched for, as in execvp. It is returned even on failure, so
    // the caller can name it in its message.
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) != 0)
            *error = errno;
        return name;
    }
    const char *path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    int first_error = ENOENT;
    // The test is <= so that an empty last entry is still visited. "/bin:" is 5 characters long:
    // the first pass takes "/bin" and sets start to 5, the second takes the empty entry, which
    // means the current folder, and sets start to 6.
    for (size_t start = 0; start <= folders.size();) {
        const size_t colon = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, colon - start);
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        struct stat status;
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
            // A file that is found but not executable does not end the search, since a later
            // folder may hold one that is. It only changes the final error from ENOENT to EACCES.
            first_error = EACCES;
        }
        start = colon + 1;
    }
    *error = first_error;
    return name;
}

// These ids link the rows of sim_option_rows to the branches of read_sim_settings; a new option
// needs all three.
enum sim_option { option_emulator = option_own_first, option_preload };

// clang-format off
constexpr option_row sim_option_rows[] = {
    {"emulator", 0, true, option_scope::run, option_emulator},
    {"preload",  0, true, option_scope::run, option_preload},
};
// clang-format on

// What only board-sim takes.
struct sim_settings {
    // Empty means not given: the tool then runs directly, and the default library is preloaded.
    std::string emulator, preload;
};

sim_settings read_sim_settings(const command_line &line) {
    sim_settings settings;
    // Options are taken in the order of line.options, so a later --emulator or --preload replaces
    // an earlier one and is not added to it.
    for (const given_option &given : line.options) {
        if (given.row->id == option_emulator)
            settings.emulator = given.value;
        else if (given.row->id == option_preload)
            settings.preload = given.value;
    }
    return settings;
}

// A rule list from the environment and the options, in that order, each
// checked and named as where it came from.
std::string joined_rules(const char *variable, board_rule_action action, const char *option,
                         const std::string &from_options) {
    const char *inherited = getenv(variable);
    std::string list = inherited != nullptr ? inherited : "";
    // The inherited list is checked alone first, so that a bad rule in it is blamed on the
    // variable and not on the option as well.
    check_rules(list, action, variable);
    if (!from_options.empty())
        add_list(list, from_options);
    check_rules(list, action, std::string(variable) + " and " + option);
    return list;
}

// What is run: the tool, or the emulator that runs it.
struct launch {
    // The path handed to execv, which does no search of its own and so needs the result of
    // find_program.
    std::string program;
    // The whole argument vector, with the name the program sees as its own in first place. That
    // name can differ from the path in program.
    std::vector<std::string> words;
};

launch prepare_run(const sim_settings &chosen, int argc, char **argv, int tool_word) {
    const std::string folder = own_folder();
    // A list of libraries, the simulator's among them, as LD_PRELOAD takes it.
    std::string preload;
    std::vector<std::string> libraries;
    // The default is taken relative to the folder of board-sim and not to the working directory,
    // so an installed tree can be moved as a whole.
    const std::string listed =
        chosen.preload.empty() ? folder + "/" + BOARD_SIM_PRELOAD_RELATIVE : chosen.preload;
    // Walks the colon-separated list as find_program walks PATH, with the order kept, because the
    // dynamic loader loads LD_PRELOAD entries in that order. An empty entry is not skipped but
    // goes through the same checks as the others.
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
    // Only a bare name is looked for beside board-sim and in ../sbin. When neither holds it, tool
    // stays bare and find_program goes on to PATH; when one does, the slash in the candidate makes
    // find_program check just that file.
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
    // No words means no emulator, which also covers a value made of blanks only. It keeps
    // emulator[0] below within bounds.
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
        // The comparison is made only when emulated_machine can tell what the emulator runs;
        // otherwise the tool goes ahead unchecked.
        if (emulated_machine(run.program, &emulated) && !(emulated == tool_machine))
            die(tool + " is built for " + describe(tool_machine) + ", but " + emulator[0] +
                " runs " + describe(emulated) + " programs");
        run.words = emulator;
        // In QEMU's user mode -E sets a variable for the target and -0 its argv[0]. With "qemu-arm
        // -L /lib/arm" and a tool given as "t", the words become qemu-arm, -L, /lib/arm, -E,
        // LD_PRELOAD=..., -0, t and the path of t. The tool's own arguments must come after that
        // path, or the emulator would read them as its options.
        run.words.insert(run.words.end(), {"-E", "LD_PRELOAD=" + preload, "-0", tool_name, tool});
    }
    for (int i = tool_word + 1; i < argc; ++i)
        run.words.emplace_back(argv[i]);
    // The dynamic loader reads LD_PRELOAD when a program starts, so setting it here leaves this
    // process alone and takes effect at the execv in main. Any inherited value is replaced, not
    // extended.
    if (emulator.empty())
        setenv("LD_PRELOAD", preload.c_str(), 1);
    else
        // The emulator itself must not load the target's library.
        unsetenv("LD_PRELOAD");
    return run;
}

} // namespace

int main(int argc, char **argv) {
    launcher_begin(board_sim_identity);
    if (argc < 2) {
        fputs(usage_text, stderr);
        return status_launcher_error;
    }
    const command_line line = parse_command_line(argc, argv, sim_option_rows);
    // Options that shape a run would have no effect without a tool, so they are refused before any
    // state is touched.
    if (!line.has_tool && line.first_run_option != nullptr)
        die(option_spelling(*line.first_run_option) + " needs a TOOL to run (see --help)");
    const board_settings chosen = read_settings(line);
    const sim_settings own = read_sim_settings(line);

    launch run;
    if (line.has_tool) {
        // Each list already starts with the inherited rules, so exporting it over the same
        // variable further down loses none of them.
        const std::string refuse =
            joined_rules(rules_refuse_variable, BOARD_RULE_REFUSE, "--refuse", chosen.refuse);
        const std::string result =
            joined_rules(rules_result_variable, BOARD_RULE_RESULT, "--result", chosen.result);
        const std::string reply =
            joined_rules(rules_reply_variable, BOARD_RULE_REPLY, "--reply", chosen.reply);
        // The three lists share one table in the driver, so they are counted together: each may
        // fit on its own and the sum still be too long.
        check_rule_count(refuse, result, reply,
                         "the rules of --refuse, --result, --reply and BOARD_SIM_*");
        const char *inherited_stop = getenv(rules_stop_variable);
        // The option wins over the inherited variable, and an empty string stands for neither. The
        // log is chosen in the same order.
        const std::string stop = !chosen.stop.empty()        ? chosen.stop
                                 : inherited_stop != nullptr ? inherited_stop
                                                             : "";
        // Only a place for the parser to write to. What reaches the driver is the text of stop,
        // not this table.
        board_rules rules{};
        char error[message_size];
        if (chosen.stop.empty() && !stop.empty() && !rules_parse_stop(&rules, stop.c_str(), error))
            die(std::string(rules_stop_variable) + ": " + error);
        const char *inherited_log = getenv(log_variable);
        const std::string log = absolute(!chosen.log.empty()        ? chosen.log
                                         : inherited_log != nullptr ? inherited_log
                                                                    : "");
        if (!log.empty())
            check_log(log);
        // From here on getenv results for these variables may no longer be used, since setenv can
        // replace the storage behind them. stop and log are copies for that reason. Empty values
        // are exported too, so the driver sees what was settled here and not what was inherited.
        setenv(rules_refuse_variable, refuse.c_str(), 1);
        setenv(rules_result_variable, result.c_str(), 1);
        setenv(rules_reply_variable, reply.c_str(), 1);
        setenv(rules_stop_variable, stop.c_str(), 1);
        setenv(log_variable, log.c_str(), 1);
        // Everything that could keep the tool from starting is found out
        // before the state is changed.
        run = prepare_run(own, argc, argv, line.tool_word);
    }

    const std::string state_path = state_file_path(chosen, board_sim_launcher);
    // Exported so that the tool's driver works on the very file this run settled on, whether it
    // came from --state, the environment or the default.
    setenv(board_sim_launcher.state_variable, state_path.c_str(), 1);
    state_in_use in_use;
    // A run that leaves the state to its tool only reads it here; the driver
    // takes the lock for each request.
    open_state(in_use, state_path, chosen,
               chosen.reset || !chosen.sets.empty() ? board_session_use::change
                                                    : board_session_use::read);
    if (in_use.changed)
        keep_state(in_use, in_use.state);
    // Has to come before execv, which never returns to this function on success: the tool's
    // requests use the same state file and should not find it still held by its own launcher.
    board_session_end(&in_use.session);
    if (chosen.show)
        show_state(in_use.state);
    // State options end here with success. With a tool, --show prints first and the run then goes
    // on.
    if (!line.has_tool)
        return 0;

    // The pointers lead into the strings of run.words, so that vector must not change between here
    // and execv. The closing null pointer is what marks the end of the arguments for execv.
    std::vector<char *> command;
    for (std::string &word : run.words)
        command.push_back(word.data());
    command.push_back(nullptr);
    execv(run.program.c_str(), command.data());
    // Reached only when execv failed, as success replaces the process. errno is read at once,
    // before another call can change it.
    die_running(run.program, errno);
}
