// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-vm: run a board tool, or a shell, on the emulated board, a real ARM
// kernel whose egiga0 driver serves the tools' requests.
#include "launcher.h"
#include "launcher_options.h"
#include "path_walk.h"
#include "vm_client.h"
#include "vm_report.h"
#include "vm_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#ifndef BOARD_VM_IMAGE_RELATIVE
// Joined to own_folder() with a slash when --image is not given, so it has to stay relative to
// that folder. A build may define it beforehand.
#define BOARD_VM_IMAGE_RELATIVE "../lib/board-vm"
#endif
#ifndef BOARD_VM_VERSION
// Has to be a quoted string: board_vm_identity joins it to the literals on either side of it at
// compile time.
#define BOARD_VM_VERSION "unknown"
#endif

namespace {

// Takes precedence over the tool's own status: main returns it before it looks at how the run
// ended.
constexpr int status_board_stopped = 120;
// The same number that coreutils' timeout gives for a command that ran out of time.
constexpr int status_time_limit = 124;

constexpr const char usage_text[] = "Usage: board-vm [OPTION]... [TOOL [ARG]...]\n"
                                    "Try 'board-vm --help' for more information.\n";

// Nothing ties this text to the code. A changed default, limit or exit status has to be written
// here by hand as well.
constexpr const char help_text[] = R"(Usage: board-vm [OPTION]... [TOOL [ARG]...]
Run a board tool on the emulated board: qemu's versatilepb machine (ARM926EJ-S)
booted from the board's kernel, whose egiga0 driver serves the private
requests. TOOL runs on the board as root (or, with --user, as the user of uid
and gid 1000); this process's standard input goes to it, and its output comes
back as the board writes it, standard error to standard error; where both are
one file (2>&1) the tool writes both into one stream, in its own order.
Without TOOL, and without state options alone, the board's shell runs: on a
terminal, with a terminal of its own that follows this one's size; with
standard input from elsewhere, as the shell's script, to its end.

A TOOL without a slash is looked for on the board's PATH, /usr/sbin first;
the board build of the tools is in /usr/sbin and each build's in
/tools/NAME/. Only the board's parts are on it: no file of this machine's.

Board state (kept in a state file on this machine, apart from board-sim's;
loaded into the driver before the run and written back after it):
  --state FILE        use FILE (default: $BOARD_VM_STATE, else
                      $XDG_STATE_HOME/board-vm/state, else
                      ~/.local/state/board-vm/state); as with board-sim, in
                      a folder that every user may write in, such as /tmp,
                      no link or file of another user's is followed or used,
                      here or for --log and --report
  --set KEY=VALUE     change one value before the run; may be repeated
  --reset             go back to the board's defaults before the run
  --show              print the state (after --reset and --set); with state
                      options alone, that is all board-vm does
  The keys are board-sim's (see board-sim --help).

This run only (without TOOL, each opens the shell with it):
  --refuse KIND[:OP]=ERROR   the driver refuses matching requests with ERROR
  --result KIND[:OP]=N       the driver serves them but returns N (a negative
                      N is an error number, as the kernel returns it)
  --reply KIND[:OP]=HEX      the driver writes these bytes into the record
  --stop halt|return  the stop command stops the board (default) or returns
  --log FILE          append the driver's line for each request to FILE
  --user              run as the user of uid and gid 1000
  --no-driver         run with the egiga0 driver unloaded
  --stdout full|closed  the run's standard output on the board is /dev/full,
                      or closed (a closed standard stream of board-vm's is
                      closed on the board too)
  --time-limit SECONDS  end the run after SECONDS (default: no limit)
  --report FILE       write how the run ended to FILE: "status=exit N" or
                      "status=signal N", "stopped=1" if the board stopped

The board itself:
  --image FOLDER      the kernel, device tree and initramfs (default: the
                      ones installed beside board-vm)
  --debian            the Debian board instead: Debian 12 armel run by systemd,
                      with the build's board-tools installed and its packages
                      in /root/packages (the build tree makes its disk,
                      debian.img, beside the kernel, and saves the board
                      once its agent is up). A run resumes the saved board,
                      on a copy of its disk, and gives it the state, rules
                      and stop mode as the other board's runs do; a run
                      with --boot, --set, --reset, --refuse, --result or
                      --reply, or on a kept disk, boots, with them on the
                      kernel's command line, so that its boot's units see
                      them. Takes no --serve or --server, and ignores
                      $BOARD_VM_SERVER
  --boot              boot the Debian board from its disk, not resume it
  --disk FILE         the Debian board's disk is FILE, kept after the run:
                      made there as a copy of the saved board's disk for a
                      resumed run (of the image's for --boot) when FILE does
                      not exist, and booted as it is when it does
  --console FILE      append the board's console (the kernel's messages) to FILE
  --silence-limit SECONDS  give the board up when nothing comes from it for
                      SECONDS during a run (default 15; its agent speaks every
                      second): for boards slower than this machine, such as a
                      kernel with debugging checks
  --boot-limit SECONDS  give the board up when it is not up SECONDS after
                      qemu starts (default 120; the Debian board's 300)
  --serve SOCKET      boot the board once and serve runs from other board-vm
                      processes on SOCKET, one at a time, booting it again
                      after a run that stopped it; goes to the background
                      once the board is up, ends after ten idle minutes or
                      on SIGTERM, SIGINT or SIGHUP, with its board; serves
                      its own user and root alone (the socket is mode 0600)
  --server SOCKET     run on the board that board-vm --serve keeps (default:
                      $BOARD_VM_SERVER); with --quit, end that server. A
                      socket, folder or link of another user than you or
                      root on the way, or a server that runs as one, is
                      refused before anything is sent
  -h, --help          print this help and exit
  --version           print the version and exit

Exit status: that of TOOL (or of the shell); 128+N when it was ended by
signal N; 120 when the board stopped during the run (the stop command was
served: the board's power is cut); 124 when the run took longer than
--time-limit; 125 when board-vm fails (bad option, the board does not boot,
the driver refuses a control); 126 when TOOL cannot be run, 127 when it is
not found.
)";

constexpr launcher_identity board_vm_identity = {"board-vm", usage_text, help_text,
                                                 "board-vm " BOARD_VM_VERSION "\n"};

// The ids go on from option_own_first. A new option needs an id here, a row in vm_option_rows and
// a case in read_vm_settings, where an id without a case is passed over silently; if it may go
// with --serve, it also needs a place in main's list of options allowed there.
enum vm_option {
    option_user = option_own_first,
    option_no_driver,
    option_stdout,
    option_time_limit,
    option_report,
    option_image,
    option_console,
    option_serve,
    option_server,
    option_quit,
    option_debian,
    option_disk,
    option_silence_limit,
    option_boot,
    option_boot_limit,
};

// clang-format off
constexpr option_row vm_option_rows[] = {
    {"user",       0, false, option_scope::run,      option_user},
    {"no-driver",  0, false, option_scope::run,      option_no_driver},
    {"stdout",     0, true,  option_scope::launcher, option_stdout},
    {"time-limit", 0, true,  option_scope::launcher, option_time_limit},
    {"report",     0, true,  option_scope::launcher, option_report},
    {"image",      0, true,  option_scope::launcher, option_image},
    {"console",    0, true,  option_scope::launcher, option_console},
    {"serve",      0, true,  option_scope::launcher, option_serve},
    {"server",     0, true,  option_scope::launcher, option_server},
    {"quit",       0, false, option_scope::launcher, option_quit},
    {"debian",     0, false, option_scope::launcher, option_debian},
    {"disk",       0, true,  option_scope::launcher, option_disk},
    {"silence-limit", 0, true, option_scope::launcher, option_silence_limit},
    {"boot",       0, false, option_scope::launcher, option_boot},
    {"boot-limit", 0, true,  option_scope::launcher, option_boot_limit},
};
// clang-format on

// What only board-vm takes.
struct vm_settings {
    bool user = false;
    bool no_driver = false;
    bool quit = false;
    bool debian = false;
    // Passed on to the board as it is; --silence-limit replaces it with 1 to 9999.
    unsigned silence_seconds = CHANNEL_SILENCE_SECONDS;
    unsigned boot_seconds = 0; // 0: the board's own
    bool boot = false;
    // An empty string means that the option was not given. time_limit stays text, because the
    // run's request carries it as text; server may also come from the environment.
    std::string standard_output, time_limit, report, image, console, serve, server, disk;
};

// An option's whole seconds, from 1 to the most that `digits` digits write.
unsigned seconds_of(const given_option &given, size_t digits) {
    const std::string &value = given.value;
    // The tests run from left to right, so stoul never meets a letter, a sign or a number too long
    // for it. With digits 4, "10000" fails on its length and "0000" on its value, while "0015"
    // passes as 15.
    if (value.find_first_not_of("0123456789") != std::string::npos || value.size() > digits ||
        std::stoul(value) == 0)
        die(option_spelling(*given.row) + " '" + value + "' is not a number of seconds from 1 to " +
            std::string(digits, '9'));
    // The largest value that a caller here allows is six digits, 999999, which fits an unsigned
    // int.
    return static_cast<unsigned>(std::stoul(value));
}

// Options are taken in the order given, so the last value of a repeated option wins. The rules
// between options are checked after the loop, which makes the order on the command line irrelevant
// to them.
vm_settings read_vm_settings(const command_line &line) {
    vm_settings settings;
    for (const given_option &given : line.options) {
        const std::string &value = given.value;
        switch (given.row->id) {
        case option_user:
            settings.user = true;
            break;
        case option_no_driver:
            settings.no_driver = true;
            break;
        case option_stdout:
            // Checked here, so that a wrong word ends board-vm before any board boots.
            if (value != CHANNEL_STREAM_FULL && value != CHANNEL_STREAM_CLOSED)
                die("--stdout '" + value + "' is neither 'full' nor 'closed'");
            settings.standard_output = value;
            break;
        case option_time_limit:
            // Called for its check alone: it dies on a bad value, and its result is dropped
            // because the text itself is what is sent to the board.
            seconds_of(given, 6);
            settings.time_limit = value;
            break;
        case option_report:
            settings.report = value;
            break;
        case option_image:
            settings.image = value;
            break;
        case option_console:
            settings.console = value;
            break;
        case option_serve:
            settings.serve = value;
            break;
        case option_server:
            settings.server = value;
            break;
        case option_quit:
            settings.quit = true;
            break;
        case option_debian:
            settings.debian = true;
            break;
        case option_disk:
            settings.disk = value;
            break;
        case option_silence_limit:
            settings.silence_seconds = seconds_of(given, 4);
            break;
        case option_boot:
            settings.boot = true;
            break;
        case option_boot_limit:
            settings.boot_seconds = seconds_of(given, 4);
            break;
        // Options such as --set are on the line too, but have no id in vm_option; main gets those
        // through read_settings.
        default:
            break;
        }
    }
    if (!settings.disk.empty() && !settings.debian)
        die("--disk is the Debian board's disk: it needs --debian");
    if (settings.boot && !settings.debian)
        die("--boot boots the Debian board: it needs --debian");
    // Each run of the Debian board has one of its own, booted or resumed:
    // the state and rules that its boot's units see are its kernel's.
    if (settings.debian && (!settings.serve.empty() || !settings.server.empty() || settings.quit))
        die("--debian gives each run a board of its own: it takes no --serve, --server or --quit");
    // Read only after the checks above, so that a BOARD_VM_SERVER left in the environment does not
    // make --debian fail. A variable that is set but empty counts as no server.
    if (settings.server.empty() && !settings.debian) {
        const char *named = getenv("BOARD_VM_SERVER");
        settings.server = named != nullptr ? named : "";
    }
    return settings;
}

// Whether the Debian board boots for this run rather than resuming the saved
// board: asked for, or the state and rules are this run's own, which the
// units at boot must see, or the kept disk is not the saved board's.
bool boots_debian(const vm_settings &own, const board_settings &settings) {
    // --stop is not among the reasons: a stop mode alone still resumes the saved board and reaches
    // it in the run's request. A --disk file that does not exist yet is no reason either, since a
    // resumed run makes it as a copy; only one that is already there has to be booted.
    return own.boot || settings.reset || !settings.sets.empty() || !settings.refuse.empty() ||
           !settings.result.empty() || !settings.reply.empty() ||
           (!own.disk.empty() && exists(absolute(own.disk)));
}

// The board to boot, checked before anything runs.
machine_parts board_parts(const vm_settings &own, bool resume = false) {
    machine_parts parts;
    // Only a folder given with --image is made absolute here; the default starts from
    // own_folder(), so it does not depend on the current folder.
    parts.image =
        own.image.empty() ? own_folder() + "/" + BOARD_VM_IMAGE_RELATIVE : absolute(own.image);
    // An image that does not pass ends the process here, before main has started or connected to a
    // board and before the state is changed.
    if (const failure missing = check_image(parts.image, own.debian, resume))
        die(missing.message() + (own.debian ? " (the Debian board is made in a build tree whose "
                                              "tests are configured; see --image)"
                                            : " (see --image)"));
    parts.console = absolute(own.console);
    parts.debian = own.debian;
    parts.resume = resume;
    parts.disk = absolute(own.disk);
    parts.silence_seconds = own.silence_seconds;
    // Still 0 when --boot-limit was not given, which leaves the choice between the two boards'
    // limits to the code that boots them.
    parts.boot_seconds = own.boot_seconds;
    return parts;
}

// The longest kernel command line an ARM kernel keeps (COMMAND_LINE_SIZE),
// less the Debian board's own words.
constexpr size_t kernel_words_most = 1023 - 64;

// The Debian board's state, rules and stop mode as the egiga0 driver's
// parameters on its kernel's command line: the controls' texts, with commas
// between the items.
std::string kernel_words(const board_state &state, const board_settings &settings) {
    char text[BOARD_STATE_TEXT_MAX];
    board_state_format(&state, text, sizeof text);
    std::string items;
    // Turns the state's lines into one list. A text of "a=1", "# note" and "b=2" on three lines
    // becomes "a=1,b=2".
    for (const char *line = text; *line != '\0';) {
        const char *end = strchr(line, '\n');
        // The last line may lack its newline; its length then runs to the end of the text.
        const size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
        // Empty lines and comment lines carry no value, and would only use up the little room on
        // the command line.
        if (length > 0 && line[0] != '#')
            add_list(items, std::string(line, length));
        // Steps over the newline only where there is one. Otherwise line would go past the
        // terminating null, and the loop would read beyond the text.
        line += length + (end != nullptr ? 1 : 0);
    }
    std::string words = "egiga0_board.state=" + items;
    // Pairs each parameter's name with a reference to its list in settings, without a copy. An
    // empty list adds no word at all, so "return" as the only rule gives just "
    // egiga0_board.stop=return" after the state.
    const std::pair<const char *, const std::string &> rules[] = {{"refuse", settings.refuse},
                                                                  {"result", settings.result},
                                                                  {"reply", settings.reply},
                                                                  {"stop", settings.stop}};
    for (const auto &[name, list] : rules)
        if (!list.empty())
            words += std::string(" egiga0_board.") + name + "=" + list;
    // The limit is 1023 - 64 = 959 characters: 959 still pass, 960 end the run. Refusing is better
    // than booting with a line that the kernel would cut, which would lose rules without a word.
    if (words.size() > kernel_words_most)
        die("the state and rules take " + std::to_string(words.size()) +
            " characters of the Debian board's kernel command line, which has room for " +
            std::to_string(kernel_words_most));
    return words;
}

// A value the driver reads as a line, without its newline.
std::string one_line(std::string text) {
    // Takes off one newline at most and leaves an empty text alone, so that the report's own
    // newline is what ends its line.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// Writes text to path or dies. The caller's flags decide what happens to earlier content: the log
// is appended to, the report replaced. Mode 0600 keeps a newly made file to its user.
void write_file(const std::string &path, const std::string &text, int flags) {
    char refused[message_size];
    unique_fd file(open_unshared(path.c_str(), O_WRONLY | flags, 0600, "the file", refused));
    // A refusal by open_unshared brings its own message. When refused is empty, the open itself
    // failed and errno has the reason.
    if (!file && refused[0] != '\0')
        die(refused);
    const std::string what = "cannot write " + path;
    if (!file)
        die(failure::from_errno(what).message());
    if (const failure failed = write_whole(file.get(), text, what))
        die(failed.message());
    // Some file systems report a failed write only at close, so its result counts too. release()
    // gives up the descriptor first; otherwise the unique_fd would close the same number a second
    // time.
    if (close(file.release()) != 0)
        die(failure::from_errno(what).message());
}

// The request of a run: the board's state in one piece, the rules, and
// what to run. A booted Debian board has the state and rules from its
// kernel's command line, and keeps what its boot did with them.
vm_message run_request(const board_state &state, const board_settings &settings,
                       const vm_settings &own, bool booted_with_them, int argc, char **argv,
                       int tool_word) {
    vm_message request;
    // A board that booted with these on its command line must not get them again: sending them
    // would overwrite what its units did to the state during the boot.
    if (!booted_with_them) {
        char text[BOARD_STATE_TEXT_MAX];
        board_state_format(&state, text, sizeof text);
        // The state opens with a reset line, and the rules are sent even when they are empty, with
        // stop spelled out as halt by default. The request thus describes the whole setup to a
        // board that may have served another client's run before.
        request = {
            {CHANNEL_STATE, std::string("reset\n") + text},
            {CHANNEL_REFUSE, settings.refuse},
            {CHANNEL_RESULT, settings.result},
            {CHANNEL_REPLY, settings.reply},
            {CHANNEL_STOP, settings.stop.empty() ? "halt" : settings.stop},
        };
    }
    request.push_back({CHANNEL_USER, own.user ? CHANNEL_YES : CHANNEL_NO});
    request.push_back({CHANNEL_DRIVER, own.no_driver ? CHANNEL_DRIVER_OFF : CHANNEL_DRIVER_ON});
    // Without a limit the field is left out altogether, rather than sent as an empty or zero
    // value.
    if (!own.time_limit.empty())
        request.push_back({CHANNEL_TIME_LIMIT, own.time_limit});
    // One field for each word, in order and starting with the tool's name, so words that hold
    // spaces or are empty stay separate arguments.
    for (int i = tool_word; i < argc; ++i)
        request.push_back({CHANNEL_ARG, argv[i]});
    // Comes last, after everything that the run depends on.
    request.push_back({CHANNEL_RUN, ""});
    return request;
}

// What a user meets first on the board's terminal.
void print_banner(const std::string &state_path, bool served) {
    // Goes to standard error, which keeps standard output for what the shell itself writes.
    fprintf(stderr,
            "The emulated board: the tools are in /usr/sbin, each board build's in /tools/NAME;\n"
            "the egiga0 driver's controls are in /sys/kernel/debug/egiga0 (see board-vm(1)).\n"
            "%s\n"
            "Its state is kept in %s; board-sim keeps a board of its own,\n"
            "unless both are given one state file.\n",
            served ? "'exit' leaves the board, which the server keeps for its next run."
                   : "'exit' leaves the board, whose power board-vm then cuts.",
            state_path.c_str());
}

// A format for fprintf, used in main: the first %s is the disk's description, the second the state
// file's path. A percent sign in the text would have to be doubled.
constexpr const char debian_banner[] =
    "The Debian board: Debian 12 with this build's board-tools installed, its packages\n"
    "in /root/packages. 'poweroff' powers it off through board-tools' shutdown hook;\n"
    "'exit' leaves it, and board-vm cuts its power. Its disk is %s;\n"
    "its state is kept in %s, apart from board-sim's.\n";

} // namespace

// Serving, ending a server, and changing or showing the state each return early. What remains is a
// run: check everything, get a board, open the state, send the request, then judge the report,
// keep the state, write the files and turn the run's end into an exit status.
int main(int argc, char **argv) {
    // Has to come before anything is opened. A new descriptor takes the lowest free number, so
    // with standard output closed the next file opened would become descriptor 1 and receive
    // output meant for the stream.
    hold_standard_streams();
    launcher_begin(board_vm_identity);
    const command_line line = parse_command_line(argc, argv, vm_option_rows);
    const board_settings settings = read_settings(line);
    const vm_settings own = read_vm_settings(line);
    // Writing to a pipe or socket whose other end has gone now fails with EPIPE, which can be
    // reported, instead of ending the process by signal.
    signal(SIGPIPE, SIG_IGN);

    if (!own.serve.empty()) {
        if (line.has_tool)
            die("--serve takes no TOOL: it serves other board-vm processes' runs");
        // A server's board takes each client's state, rules and run with it.
        for (const given_option &given : line.options)
            if (given.row->id != option_serve && given.row->id != option_image &&
                given.row->id != option_console && given.row->id != option_silence_limit &&
                given.row->id != option_boot_limit)
                die("--serve takes no " + option_spelling(*given.row) +
                    ": each client gives its run's own");
        // The board is always the ordinary one, never resumed: read_vm_settings has already
        // refused --serve together with --debian.
        if (const failure failed = serve(board_parts(own), absolute(own.serve)))
            die(failed.message());
        return 0;
    }
    // Comes before the state file is touched, so ending a server neither needs nor changes one.
    // The socket may be the one named in the environment.
    if (own.quit) {
        if (own.server.empty())
            die("--quit needs a server to end: --server SOCKET or $BOARD_VM_SERVER");
        if (const failure failed = quit_server(own.server))
            die(failed.message());
        return 0;
    }

    // State options alone change or print the state, as board-sim's do.
    const std::string state_path = state_file_path(settings, board_vm_launcher);
    state_in_use in_use;
    // All three parts matter. "--set" alone ends here, "--set" with "--user" goes on to open the
    // shell, and so does board-vm without any option.
    if (!line.has_tool && line.first_run_option == nullptr &&
        (settings.show || settings.reset || !settings.sets.empty())) {
        // --show alone opens the state for reading; only --reset or --set asks for a session that
        // may change it.
        const bool changes = settings.reset || !settings.sets.empty();
        open_state(in_use, state_path, settings,
                   changes ? board_session_use::change : board_session_use::read);
        if (in_use.changed)
            keep_state(in_use, in_use.state);
        // show_state prints the copy held in in_use, so the session need not stay open while the
        // output is written.
        board_session_end(&in_use.session);
        if (settings.show)
            show_state(in_use.state);
        return 0;
    }

    // Everything that could keep the run from starting is found out before
    // the board boots and before the state is changed.
    const std::string log = absolute(settings.log);
    if (!own.report.empty())
        check_unshared(absolute(own.report), "the file");
    if (!log.empty())
        check_log(log);
    // A first opening to read only: it brings out a bad state file before the board boots, and
    // gives the values for the kernel's command line. It is ended at once, so that the state is
    // not held for as long as a boot can take.
    open_state(in_use, state_path, settings, board_session_use::read);
    board_session_end(&in_use.session);
    const bool boots = own.debian && boots_debian(own, settings);
    // Empty for a resumed or ordinary board, which gets its state and rules in the run's request
    // instead.
    const std::string words = boots ? kernel_words(in_use.state, settings) : "";
    machine_parts parts;
    // With a server there is no image to check here, as the board is the server's own; parts then
    // stays at its defaults.
    if (own.server.empty())
        parts = board_parts(own, own.debian && !boots);
    parts.kernel_words = words;
    const client_streams streams = streams_for(!line.has_tool, own.standard_output);

    // The state is taken, and held, only once the board is this run's.
    vm_link link;
    if (const failure failed = connect_to_board(link, own.server, parts))
        die(failed.message());
    if (const failure failed = wait_for_board(link))
        die(failed.message());
    // Opened again rather than reused, because another process may have written the file while
    // this one waited for its board. From here the session lasts until the run's state has been
    // written back.
    open_state(in_use, state_path, settings);
    if (settings.show)
        show_state(in_use.state);
    // Only a shell on a terminal gets a banner; scripts and tools run without one. The string
    // joined for the disk's name is a temporary, which lives until the fprintf call is over.
    if (streams.terminal && own.debian)
        fprintf(stderr, debian_banner,
                own.disk.empty() ? "a copy for this run alone"
                                 : (own.disk + ", which is kept").c_str(),
                in_use.session.path);
    else if (streams.terminal)
        print_banner(in_use.session.path, !own.server.empty());
    vm_message report;
    if (const failure failed = run_as_client(
            link, run_request(in_use.state, settings, own, boots, argc, argv, line.tool_word),
            streams, report))
        die(failed.message());
    // A run that fails keeps no state and leaves nothing of it behind.
    const auto fail = [&](const std::string &message) {
        // Ended by hand first, because die does not come back to the board_session_end further
        // down.
        board_session_end(&in_use.session);
        die(message);
    };
    // Looked at before anything else in the report: when a control was refused, the run did not
    // have the setup it asked for. Text from the board goes through printable before it is shown.
    if (has_field(report, CHANNEL_REFUSED))
        fail("the board's driver refused " + printable(value_of(report, CHANNEL_REFUSED)));
    const bool stopped = value_of(report, CHANNEL_STOPPED) == CHANNEL_YES;
    // An error is fatal only while the board is still up. On a stopped board it is printed below
    // instead, and the run goes on to its exit status of 120.
    if (has_field(report, CHANNEL_ERROR) && !stopped)
        fail(value_of(report, CHANNEL_ERROR));
    if (has_field(report, CHANNEL_ERROR))
        fprintf(stderr, "board-vm: %s%s\n", printable(value_of(report, CHANNEL_ERROR)).c_str(),
                has_field(report, CHANNEL_STATE_AFTER) ? "" : "; its state is not kept");

    // A board that says the run ended as no run ends is a board that failed;
    // a board that stopped may have had no time to say.
    const std::string status = value_of(report, CHANNEL_STATUS);
    run_status ended;
    const failure unknown = read_run_status(status, ended);
    // A missing status is forgiven only when the board stopped. A status that was sent has to be
    // readable even then.
    if (unknown && (!stopped || has_field(report, CHANNEL_STATUS)))
        fail(unknown.message());
    // A program that never started changed nothing, --set included.
    const bool started = ended.how != run_status::kind::not_started;
    // Without this field, as when the board's power went before it could answer, the state file
    // stays as it was before the run.
    if (started && has_field(report, CHANNEL_STATE_AFTER)) {
        std::string text = value_of(report, CHANNEL_STATE_AFTER);
        board_state after;
        char error[message_size];
        // The whole text is parsed before anything is written, so a malformed state from the board
        // cannot replace the one on file.
        if (!board_state_read(&after, text.data(), text.size(), "the board's state", error))
            fail(error);
        keep_state(in_use, after);
    }
    // Only after keep_state: ending the session earlier would let another process change the file
    // between this run's reading and writing, and that change would be lost.
    board_session_end(&in_use.session);
    // What the board sent reaches the files as text alone.
    if (!log.empty())
        write_file(log, printable(value_of(report, CHANNEL_LOG), true), O_APPEND);
    // Written before the exit status is chosen, so runs that timed out, stopped the board or never
    // started have a report too. A run that ended through fail has none.
    if (!own.report.empty())
        write_file(own.report,
                   "status=" + printable(status) + "\nstopped=" + (stopped ? "1" : "0") +
                       "\nlog_dropped=" +
                       printable(one_line(value_of(report, CHANNEL_LOG_DROPPED))) + "\n",
                   O_TRUNC);
    // Has to precede the switch, since a board that stopped may have sent no status, and ended
    // would then say nothing about the run.
    if (stopped)
        return status_board_stopped;
    const std::string program = line.has_tool ? argv[line.tool_word] : "the shell";
    // What number means depends on how: an exit status, a signal, an error or a count of seconds.
    switch (ended.how) {
    case run_status::kind::exited:
        return static_cast<int>(ended.number);
    case run_status::kind::signalled:
        // The shell's convention: a program ended by signal 15 gives 128 + 15 = 143.
        return 128 + static_cast<int>(ended.number);
    case run_status::kind::not_started:
        // This case has no break or return of its own. It relies on die_running not returning, or
        // control would run on into the time limit's message.
        die_running(program, static_cast<int>(ended.number));
    case run_status::kind::timed_out:
        fprintf(stderr, "board-vm: %s was ended after %u seconds (--time-limit)\n", program.c_str(),
                ended.number);
        return status_time_limit;
    case run_status::kind::power_gone:
        // Reached only when the report did not also say that the board stopped, as that returned
        // 120 above. It is therefore a failure of board-vm's and ends in the die below.
        break;
    }
    die("the board could not run " + program + ": " + status);
}
