// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-vm: run a board tool on the emulated board, a real ARM kernel whose
// egiga0 driver serves the tools' requests.
#include "launcher.h"
#include "state_file.h"
#include "vm_channel.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef BOARD_VM_IMAGE_RELATIVE
#define BOARD_VM_IMAGE_RELATIVE "../lib/board-vm"
#endif

namespace {

constexpr int status_vm_error = 125;
constexpr int status_board_stopped = 120;
constexpr int boot_seconds = 120;
constexpr int run_seconds = 120;
constexpr int idle_seconds = 600;

constexpr const char help_text[] = R"(Usage: board-vm [OPTION]... [TOOL [ARG]...]
Run a board tool on the emulated board: qemu's versatilepb machine (ARM926EJ-S)
booted from the board's kernel, whose egiga0 driver serves the private
requests. With TOOL, the board boots, TOOL runs on it as root (or, with
--user, as an unprivileged user) and its output and exit status come back.
Without TOOL and without state options, the board's console opens on this
terminal with a shell; leave it with 'exit' (or Ctrl-A X).

A TOOL without a slash is looked for in /usr/sbin and /bin on the board; the
board build of the tools is in /usr/sbin and /tools/NAME/.

Board state (kept in a state file on this machine, loaded into the driver
before the run and written back after it):
  --state FILE        use FILE (default: $BOARD_VM_STATE, else
                      $XDG_STATE_HOME/board-vm/state, else
                      ~/.local/state/board-vm/state)
  --set KEY=VALUE     change one value before the run; may be repeated
  --reset             go back to the board's defaults before the run
  --show              print the state (after --reset and --set) and exit
                      unless TOOL is given
  The keys are board-sim's (see board-sim --help).

This run only:
  --refuse KIND[:OP]=ERROR   the driver refuses matching requests with ERROR
  --result KIND[:OP]=N       the driver serves them but returns N (a negative
                      N is an error number, as the kernel returns it)
  --reply KIND[:OP]=HEX      the driver writes these bytes into the record
  --stop halt|return  the stop command stops the board (default) or returns
  --log FILE          append the driver's line for each request to FILE
  --user              run TOOL as the unprivileged user (uid 1000)
  --no-driver         run TOOL with the egiga0 driver unloaded
  --stdout full|closed  TOOL's standard output on the board is /dev/full, or
                      closed, instead of coming back here
  --report FILE       write how TOOL ended to FILE: "status=exit N" or
                      "status=signal N", and "stopped=1" if the board stopped

The board itself:
  --image FOLDER      the kernel, device tree and initramfs (default: the
                      ones installed beside board-vm)
  --console FILE      append the board's console (the kernel's messages) to FILE
  --serve SOCKET      boot the board once and serve runs from other board-vm
                      processes on SOCKET, one at a time, booting it again
                      after a run that stopped it; goes to the background
                      once the board is up, ends after ten idle minutes
  --server SOCKET     run on the board that board-vm --serve keeps (default:
                      $BOARD_VM_SERVER); with --quit, stop that server
  --help              print this help and exit

Exit status: that of TOOL; 128+N when TOOL was ended by signal N; 120 when
the board stopped during the run (the stop command was served); 125 when
board-vm fails (bad option, the board does not boot, the driver refuses a
control); 126 when TOOL cannot be run, 127 when it is not found.
)";

constexpr launcher_identity board_vm_identity = {"board-vm", "", help_text,
                                                 "board-vm " BOARD_VM_VERSION "\n"};

struct options {
    std::string state;
    std::vector<std::string> sets;
    bool reset = false;
    bool show = false;
    bool user = false;
    bool no_driver = false;
    bool quit = false;
    std::string refuse, result, reply, stop, log, report, image, console, serve, server;
    std::string standard_output;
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
        o_user,
        o_no_driver,
        o_report,
        o_stdout,
        o_image,
        o_console,
        o_serve,
        o_server,
        o_quit,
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
        {"user", no_argument, nullptr, o_user},
        {"no-driver", no_argument, nullptr, o_no_driver},
        {"report", required_argument, nullptr, o_report},
        {"stdout", required_argument, nullptr, o_stdout},
        {"image", required_argument, nullptr, o_image},
        {"console", required_argument, nullptr, o_console},
        {"serve", required_argument, nullptr, o_serve},
        {"server", required_argument, nullptr, o_server},
        {"quit", no_argument, nullptr, o_quit},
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
            if (strcmp(optarg, "halt") != 0 && strcmp(optarg, "return") != 0)
                die(std::string("stop mode '") + optarg + "' is neither 'halt' nor 'return'");
            chosen.stop = optarg;
            break;
        case o_log:
            chosen.log = optarg;
            break;
        case o_user:
            chosen.user = true;
            break;
        case o_no_driver:
            chosen.no_driver = true;
            break;
        case o_report:
            chosen.report = optarg;
            break;
        case o_stdout:
            if (strcmp(optarg, "full") != 0 && strcmp(optarg, "closed") != 0)
                die(std::string("--stdout '") + optarg + "' is neither 'full' nor 'closed'");
            chosen.standard_output = optarg;
            break;
        case o_image:
            chosen.image = optarg;
            break;
        case o_console:
            chosen.console = optarg;
            break;
        case o_serve:
            chosen.serve = optarg;
            break;
        case o_server:
            chosen.server = optarg;
            break;
        case o_quit:
            chosen.quit = true;
            break;
        case o_help:
            fputs(help_text, stdout);
            exit(fflush(stdout) == 0 ? 0 : status_vm_error);
        default:
            if (optopt >= o_state)
                die(std::string("option '") + argv[optind - 1] + "' needs a value (see --help)");
            die(std::string("unknown option '") + argv[optind - 1] + "' (see --help)");
        }
    }
    *first_tool_word = optind;
    return chosen;
}

bool read_file(const std::string &path, std::string &text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    const int read_errno = errno;
    close(fd);
    errno = read_errno;
    return got == 0;
}

// The emulated board: one qemu process and the agent's channel into it.
struct board_machine {
    pid_t qemu = -1;
    int channel = -1;
    std::string folder; // private: the channel's socket
};

std::vector<std::string> qemu_command(const std::string &image, const std::string &console,
                                      const std::string &channel, bool shell) {
    std::vector<std::string> command = {
        "qemu-system-arm",
        "-M",
        "versatilepb",
        "-cpu",
        "arm926",
        "-m",
        "128M",
        "-kernel",
        image + "/zImage",
        "-dtb",
        image + "/versatile-pb.dtb",
        "-initrd",
        image + "/board.cpio",
        "-append",
        std::string("console=ttyAMA0 rdinit=/init quiet") + (shell ? " board.shell" : ""),
        "-display",
        "none",
        "-no-reboot",
        "-nodefaults",
        // the sound device complains without an audio backend of its own
        "-audiodev",
        "none,id=a0",
        "-global",
        "pl041.audiodev=a0",
    };
    if (shell) {
        command.insert(command.end(), {"-serial", "mon:stdio"});
    } else {
        // Kept over the boots of a server.
        if (!console.empty())
            command.insert(command.end(),
                           {"-chardev", "file,id=console,append=on,path=" + console});
        command.insert(command.end(),
                       {"-monitor", "none", "-serial",
                        console.empty() ? std::string("null") : "chardev:console", "-chardev",
                        "socket,id=agent,path=" + channel + ",server=on,wait=on", "-serial",
                        "chardev:agent"});
    }
    return command;
}

[[noreturn]] void exec_command(std::vector<std::string> &words) {
    std::vector<char *> pointers;
    for (std::string &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    execvp(pointers[0], pointers.data());
    fprintf(stderr, "board-vm: cannot run %s: %s\n", pointers[0], strerror(errno));
    _exit(errno == ENOENT ? 127 : 126);
}

void stop_machine(board_machine &machine) {
    if (machine.channel >= 0)
        close(machine.channel);
    machine.channel = -1;
    if (machine.qemu > 0) {
        kill(machine.qemu, SIGKILL);
        waitpid(machine.qemu, nullptr, 0);
    }
    machine.qemu = -1;
}

// Waits up to `seconds` for qemu to end by itself; false if it did not.
bool wait_machine_end(board_machine &machine, int seconds) {
    for (int tick = 0; tick < seconds * 100; ++tick) {
        if (waitpid(machine.qemu, nullptr, WNOHANG) == machine.qemu) {
            machine.qemu = -1;
            return true;
        }
        usleep(10000);
    }
    return false;
}

// The board's clock is set from this machine's just before each run, local
// offset included, as a board that keeps its time from the network would.
void stamp_clock(vm_message &request) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    std::erase_if(request, [](const auto &field) { return field.first == "clock"; });
    request.insert(request.begin(),
                   {"clock", std::to_string(now.tv_sec) + " " + std::to_string(now.tv_nsec) + " " +
                                 std::to_string(local.tm_gmtoff)});
}

// Boots the board and waits for its agent; an empty string, or what failed.
std::string boot(board_machine &machine, const std::string &image, const std::string &console) {
    char pattern[] = "/tmp/board-vm-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return std::string("cannot make a private folder: ") + strerror(errno);
    machine.folder = pattern;
    const std::string path = machine.folder + "/agent";
    std::vector<std::string> command = qemu_command(image, console, path, false);
    machine.qemu = fork();
    if (machine.qemu < 0)
        return "cannot fork";
    if (machine.qemu == 0) {
        // qemu's own complaints are kept apart and shown if the board fails.
        const int null = open("/dev/null", O_RDWR);
        const int errors =
            open((machine.folder + "/qemu.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        exec_command(command);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const auto qemu_errors = [&] {
        std::string text;
        read_file(machine.folder + "/qemu.err", text);
        return text.empty() ? std::string() : ":\n" + text;
    };
    for (int tick = 0;; ++tick) {
        if (waitpid(machine.qemu, nullptr, WNOHANG) == machine.qemu) {
            machine.qemu = -1;
            return "qemu-system-arm ended before the board was up" + qemu_errors();
        }
        if (tick > 100 * boot_seconds)
            return "qemu-system-arm made no channel";
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            machine.channel = fd;
            break;
        }
        close(fd);
        usleep(10000);
    }
    unlink(path.c_str());
    vm_message ready;
    const bool up = vm_read_message(machine.channel, ready, boot_seconds) && vm_has(ready, "ready");
    const std::string errors = qemu_errors();
    unlink((machine.folder + "/qemu.err").c_str());
    rmdir(machine.folder.c_str());
    return up ? "" : "the board did not come up (see --console)" + errors;
}

std::string image_folder(const options &chosen) {
    const std::string image =
        chosen.image.empty() ? own_folder() + "/" + BOARD_VM_IMAGE_RELATIVE : chosen.image;
    for (const char *part : {"/zImage", "/versatile-pb.dtb", "/board.cpio"})
        if (!exists(image + part))
            die("no " + image + part + " (see --image)");
    return image;
}

// Keeps a server going: boots the board, serves each client's run, boots
// again after a run that stopped the board or lost it.
[[noreturn]] void serve(const options &chosen) {
    const std::string image = image_folder(chosen);
    const std::string console = absolute(chosen.console);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (chosen.serve.size() >= sizeof address.sun_path)
        die("socket path too long: " + chosen.serve);
    snprintf(address.sun_path, sizeof address.sun_path, "%s", chosen.serve.c_str());
    unlink(chosen.serve.c_str());
    if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener, 64) != 0)
        die("cannot listen on " + chosen.serve + ": " + strerror(errno));
    // The server goes to the background first, so that qemu is its child
    // and it sees the board stop; the caller waits until the board is up.
    signal(SIGPIPE, SIG_IGN);
    int up[2];
    if (pipe2(up, O_CLOEXEC) != 0)
        die("cannot make a pipe");
    const pid_t server = fork();
    if (server < 0)
        die("cannot fork");
    if (server > 0) {
        close(up[1]);
        std::string said;
        char chunk[512];
        for (ssize_t got; (got = read(up[0], chunk, sizeof chunk)) > 0;)
            said.append(chunk, static_cast<size_t>(got));
        if (said == "up")
            _exit(0);
        die(said.empty() ? "the server ended before the board was up" : said);
    }
    close(up[0]);
    setsid();
    board_machine machine;
    const std::string failed = boot(machine, image, console);
    if (!failed.empty()) {
        unlink(chosen.serve.c_str());
        stop_machine(machine);
        vm_write_all(up[1], failed.data(), failed.size());
        _exit(status_vm_error);
    }
    vm_write_all(up[1], "up", 2);
    close(up[1]);
    // Nothing of the caller's is held open: a test runner waits for its pipes.
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    for (;;) {
        // A server whose test run was cut off does not keep a board forever.
        pollfd waiting = {listener, POLLIN, 0};
        if (poll(&waiting, 1, idle_seconds * 1000) == 0) {
            stop_machine(machine);
            unlink(chosen.serve.c_str());
            _exit(0);
        }
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        vm_message request;
        if (!vm_read_message(client, request, run_seconds)) {
            close(client);
            continue;
        }
        if (vm_has(request, "quit")) {
            stop_machine(machine);
            unlink(chosen.serve.c_str());
            vm_write_message(client, {{"end", ""}});
            _exit(0);
        }
        if (machine.channel < 0) {
            const std::string again = boot(machine, image, console);
            if (!again.empty()) {
                stop_machine(machine);
                vm_write_message(client, {{"error", again}, {"end", ""}});
                close(client);
                continue;
            }
        }
        vm_message reply;
        stamp_clock(request);
        if (!vm_write_message(machine.channel, request) ||
            !vm_read_message(machine.channel, reply, run_seconds)) {
            stop_machine(machine);
            reply = {{"error", "the board was lost during the run"}, {"end", ""}};
        } else if (vm_value(reply, "halted") == "1") {
            if (!wait_machine_end(machine, 10))
                reply.insert(reply.begin(), {"warning", "the board did not stop"});
            stop_machine(machine);
        }
        vm_write_message(client, reply);
        close(client);
    }
}

std::string default_state_path() {
    char path[4096];
    char error[message_size];
    if (!board_state_path(path, sizeof path, board_vm_launcher, error))
        die(error);
    return path;
}

// The driver's state text back into a state; the driver's own format.
board_state state_from_text(const std::string &text) {
    board_state state;
    board_state_defaults(&state);
    char error[message_size];
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line[0] != '#' && !board_state_set(&state, line.c_str(), error))
            die("the board's driver gave back a state that does not read: " + std::string(error));
    }
    return state;
}

void write_file(const std::string &path, const std::string &text, bool append_to) {
    const std::string target = append_to ? path : path + ".new";
    const int fd = open(target.c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | (append_to ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0 || !vm_write_all(fd, text.data(), text.size()) || close(fd) != 0)
        die("cannot write " + target + ": " + strerror(errno));
    if (!append_to && rename(target.c_str(), path.c_str()) != 0)
        die("cannot replace " + path + ": " + strerror(errno));
}

int run_request(const options &chosen, const vm_message &request, vm_message &reply) {
    const char *named = getenv("BOARD_VM_SERVER");
    const std::string server = !chosen.server.empty() ? chosen.server
                               : named != nullptr     ? named
                                                      : "";
    if (!server.empty()) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        snprintf(address.sun_path, sizeof address.sun_path, "%s", server.c_str());
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            die("no board-vm server on " + server + ": " + strerror(errno));
        // A server serves one run at a time: this may wait for others'.
        if (!vm_write_message(fd, request) || !vm_read_message(fd, reply, 10 * run_seconds))
            die("the board-vm server on " + server + " did not answer");
        close(fd);
        return 0;
    }
    board_machine machine;
    const std::string failed = boot(machine, image_folder(chosen), absolute(chosen.console));
    if (!failed.empty()) {
        stop_machine(machine);
        die(failed);
    }
    vm_message stamped = request;
    stamp_clock(stamped);
    if (!vm_write_message(machine.channel, stamped) ||
        !vm_read_message(machine.channel, reply, run_seconds)) {
        stop_machine(machine);
        die("the board was lost during the run");
    }
    if (vm_value(reply, "halted") == "1" && !wait_machine_end(machine, 10))
        reply.insert(reply.begin(), {"warning", "the board did not stop"});
    stop_machine(machine);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    launcher_begin(board_vm_identity);
    int tool_word = 0;
    const options chosen = parse(argc, argv, &tool_word);
    signal(SIGPIPE, SIG_IGN);
    if (!chosen.serve.empty())
        serve(chosen);
    if (chosen.quit) {
        vm_message reply;
        run_request(chosen, {{"quit", ""}, {"end", ""}}, reply);
        return 0;
    }
    const bool has_tool = tool_word < argc;
    if (!has_tool && !chosen.show && !chosen.reset && chosen.sets.empty()) {
        std::vector<std::string> command = qemu_command(image_folder(chosen), "", "", true);
        exec_command(command);
    }

    const std::string state_path = chosen.state.empty() ? default_state_path() : chosen.state;
    // The state file is board-sim's, kept the same way: the lock shared with
    // overlapping runs, links followed, nothing replaced that is not one.
    board_session session;
    board_state state;
    char error[message_size];
    if (!board_session_begin(&session, state_path.c_str(), error) ||
        (!chosen.reset && !board_session_load(&session, &state, error)))
        die(error);
    if (chosen.reset)
        board_state_defaults(&state);
    char saved[2048];
    board_state_format(&state, saved, sizeof saved);

    vm_message request;
    request.push_back({"state", "reset\n" + std::string(saved)});
    if (chosen.reset)
        request.push_back({"set", "reset"});
    for (const std::string &assignment : chosen.sets)
        request.push_back({"set", assignment});
    request.push_back({"refuse", chosen.refuse});
    request.push_back({"result", chosen.result});
    request.push_back({"reply", chosen.reply});
    request.push_back({"stop", chosen.stop.empty() ? "halt" : chosen.stop});
    request.push_back({"user", chosen.user ? "1" : "0"});
    request.push_back({"module", chosen.no_driver ? "0" : "1"});
    request.push_back({"stdout", chosen.standard_output});
    for (int i = tool_word; i < argc; ++i)
        request.push_back({"arg", argv[i]});
    request.push_back({"end", ""});

    vm_message reply;
    run_request(chosen, request, reply);
    for (const auto &[name, value] : reply)
        if (name == "warning")
            fprintf(stderr, "board-vm: %s\n", value.c_str());
    if (vm_has(reply, "error")) {
        const std::string error = vm_value(reply, "error");
        if (!vm_has(reply, "before"))
            die("the board's driver refused " + error + " (see --help)");
        die(error);
    }
    if (chosen.show)
        fputs(vm_value(reply, "before").c_str(), stdout);
    const auto keep = [&](const std::string &text) {
        const board_state kept = state_from_text(text);
        if (!board_session_save(&session, &kept, error))
            die(error);
    };
    if (!has_tool) {
        if (chosen.reset || !chosen.sets.empty())
            keep(vm_value(reply, "before"));
        return fflush(stdout) == 0 ? 0 : status_vm_error;
    }
    keep(vm_value(reply, "state"));
    if (!chosen.log.empty())
        write_file(chosen.log, vm_value(reply, "log"), true);
    fflush(stdout);
    const std::string out = vm_value(reply, "out");
    const std::string err = vm_value(reply, "err");
    vm_write_all(STDOUT_FILENO, out.data(), out.size());
    vm_write_all(STDERR_FILENO, err.data(), err.size());

    const std::string status = vm_value(reply, "status");
    const bool stopped = vm_value(reply, "halted") == "1";
    if (!chosen.report.empty())
        write_file(chosen.report,
                   "status=" + status + "\nstopped=" + (stopped ? "1" : "0") + "\n" +
                       "log_dropped=" + vm_value(reply, "log_dropped") + "\n",
                   false);
    if (stopped)
        return status_board_stopped;
    int number = 0;
    if (sscanf(status.c_str(), "exit %d", &number) == 1)
        return number;
    if (sscanf(status.c_str(), "signal %d", &number) == 1)
        return 128 + number;
    die("the board could not run " + std::string(argv[tool_word]) + ": " + status);
}
