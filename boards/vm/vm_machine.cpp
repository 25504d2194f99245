// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_machine.h"

#include "launcher.h"
#include "vm_disk.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *image_parts[] = {"zImage", "versatile-pb.dtb", "board.cpio"};
constexpr const char *debian_parts[] = {"zImage", "versatile-pb.dtb", debian_disk_name};

// The descriptor that qemu finds the Debian board's disk on.
constexpr int disk_descriptor = 200;

std::vector<std::string> qemu_command(const machine_parts &parts, const std::string &agent,
                                      const std::string &power) {
    std::vector<std::string> command = {
        "qemu-system-arm",
        "-M",
        "versatilepb",
        "-cpu",
        "arm926",
        "-m",
        "128M",
        "-kernel",
        parts.image + "/zImage",
        "-dtb",
        parts.image + "/versatile-pb.dtb",
        "-display",
        "none",
        "-no-reboot",
        "-nodefaults",
        "-monitor",
        "none",
        // the sound device complains without an audio backend of its own
        "-audiodev",
        "none,id=a0",
        "-global",
        "pl041.audiodev=a0",
    };
    if (parts.debian) {
        // The kernel's messages stay on the console, where a stop shows.
        command.insert(command.end(),
                       {"-append",
                        "console=ttyAMA0 root=/dev/vda rw rootwait " + parts.kernel_words,
                        "-add-fd", "fd=" + std::to_string(disk_descriptor) + ",set=1", "-add-fd",
                        "fd=" + std::to_string(disk_descriptor + 1) + ",set=1", "-drive",
                        "if=none,file=/dev/fdset/1,format=raw,id=disk", "-device",
                        "virtio-blk-pci,drive=disk", "-device", "virtio-rng-pci"});
    } else {
        // The kernel's notices and what is worse go to the console, which
        // is a file at most: the driver's stop among them, its chatter not.
        command.insert(command.end(), {"-initrd", parts.image + "/board.cpio", "-append",
                                       "console=ttyAMA0 rdinit=/init loglevel=6"});
    }
    // The serial ports, in order: the console, the agent, the power controller.
    if (!parts.console.empty())
        command.insert(command.end(),
                       {"-chardev", "file,id=console,append=on,path=" + parts.console, "-serial",
                        "chardev:console"});
    else
        command.insert(command.end(), {"-serial", "null"});
    command.insert(command.end(),
                   {"-chardev", "socket,id=agent,path=" + agent + ",server=on,wait=on", "-serial",
                    "chardev:agent", "-chardev",
                    "socket,id=power,path=" + power + ",server=on,wait=on", "-serial",
                    "chardev:power"});
    return command;
}

std::string file_text(const std::string &path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(got));
    close(fd);
    return text;
}

// Connects to a socket that qemu is about to listen on.
int connect_when_there(const std::string &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

// The board's clock is set from this machine's just before each run, local
// offset included, as a board that keeps its time from the network would.
vm_field clock_stamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    return {CHANNEL_CLOCK, std::to_string(now.tv_sec) + " " + std::to_string(now.tv_nsec) + " " +
                               std::to_string(local.tm_gmtoff)};
}

} // namespace

std::string image_missing(const std::string &folder, bool debian) {
    for (const char *part : debian ? debian_parts : image_parts)
        if (!exists(folder + "/" + part))
            return folder + "/" + part;
    return "";
}

board_machine::~board_machine() {
    cut_power();
}

void board_machine::cut_power() {
    agent.close();
    power.close();
    if (qemu_ > 0) {
        kill(qemu_, SIGKILL);
        while (waitpid(qemu_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    qemu_ = -1;
}

bool board_machine::ended_by_itself() {
    if (qemu_ <= 0)
        return false;
    // qemu that has ended, or whose agent's channel has closed, is gone.
    pollfd channel = {agent.fd(), POLLIN, 0};
    const bool hung_up = poll(&channel, 1, 0) == 1 && (channel.revents & (POLLHUP | POLLERR));
    if (waitpid(qemu_, nullptr, WNOHANG) == qemu_)
        qemu_ = -1;
    if (qemu_ > 0 && !hung_up)
        return false;
    cut_power();
    return true;
}

std::string board_machine::boot(const machine_parts &parts) {
    char pattern[] = "/tmp/board-vm-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return std::string("cannot make a private folder: ") + strerror(errno);
    const std::string folder = pattern;
    const std::string agent_path = folder + "/agent", power_path = folder + "/power";
    const std::string errors_path = folder + "/qemu.err";
    std::vector<std::string> command = qemu_command(parts, agent_path, power_path);
    debian_ = parts.debian;
    silence_seconds_ = parts.silence_seconds;
    int disk = -1;
    if (parts.debian) {
        std::string error;
        disk = open_disk(parts.image + "/" + debian_disk_name, parts.disk, error);
        if (disk < 0) {
            rmdir(folder.c_str());
            return error;
        }
    }
    qemu_ = fork();
    if (qemu_ < 0) {
        const int why = errno;
        if (disk >= 0)
            close(disk);
        rmdir(folder.c_str());
        return std::string("cannot fork: ") + strerror(why);
    }
    if (qemu_ == 0) {
        // The board goes with the board-vm that powers it, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // qemu's own complaints are kept apart and shown if the board fails.
        const int null = open("/dev/null", O_RDWR);
        const int errors = open(errors_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        // qemu opens the disk read-only as well as for writing: a descriptor
        // of each.
        if (disk >= 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(disk);
            const int reading = open(self.c_str(), O_RDONLY);
            dup2(disk, disk_descriptor);
            dup2(reading, disk_descriptor + 1);
        }
        std::vector<char *> words;
        for (std::string &word : command)
            words.push_back(word.data());
        words.push_back(nullptr);
        execvp(words[0], words.data());
        fprintf(stderr, "cannot run %s: %s\n", words[0], strerror(errno));
        _exit(127);
    }
    // qemu holds the disk now, and its lock with it.
    if (disk >= 0)
        close(disk);
    const auto deadline =
        vm_clock::now() +
        std::chrono::seconds(parts.debian ? CHANNEL_DEBIAN_BOOT_SECONDS : CHANNEL_BOOT_SECONDS);
    std::string failed;
    int agent_fd = -1, power_fd = -1;
    while (agent_fd < 0 || power_fd < 0) {
        if (waitpid(qemu_, nullptr, WNOHANG) == qemu_) {
            qemu_ = -1;
            failed = "qemu-system-arm ended before the board was up";
            break;
        }
        if (vm_clock::now() > deadline) {
            failed = "qemu-system-arm made no serial ports";
            break;
        }
        if (agent_fd < 0)
            agent_fd = connect_when_there(agent_path);
        if (power_fd < 0)
            power_fd = connect_when_there(power_path);
        if (agent_fd < 0 || power_fd < 0)
            usleep(10000);
    }
    agent.reset(agent_fd);
    power.reset(power_fd);
    notices = power_reader();
    unlink(agent_path.c_str());
    unlink(power_path.c_str());
    // The board is up when its agent says so; a board whose own start stops
    // it has its power cut then and there.
    bool ready = false;
    bool stopped_as_it_booted = false;
    while (failed.empty() && !ready) {
        pollfd waiting[2] = {{agent.fd(), POLLIN, 0}, {power.fd(), POLLIN, 0}};
        const int got = poll(waiting, 2, milliseconds_until(deadline));
        if (got < 0 && errno == EINTR)
            continue;
        const power_notice notice =
            got > 0 && waiting[1].revents != 0 ? notices.read(power.fd()) : power_notice::none;
        const bool closed = notices.ended();
        stopped_as_it_booted = notice != power_notice::none;
        if (!notices.fault().empty())
            failed = notices.fault() + " as it booted";
        else if (notice == power_notice::stop)
            failed = "the board stopped as it booted";
        else if (notice == power_notice::halt)
            failed = "the board halted as it booted";
        else if (notice == power_notice::restart)
            failed = "the board restarted as it booted";
        else if (!closed && got > 0 && waiting[0].revents == 0)
            continue;
        else if (closed || got <= 0 ||
                 (waiting[0].revents != 0 && !agent.receive([&](vm_field &field) {
                     ready = ready || field.field == CHANNEL_READY;
                 })))
            failed = waitpid(qemu_, nullptr, WNOHANG) == qemu_
                         ? "qemu-system-arm ended before the board was up"
                         : "the board did not come up (see --console)";
    }
    const std::string errors = file_text(errors_path);
    unlink(errors_path.c_str());
    rmdir(folder.c_str());
    if (failed.empty())
        return "";
    cut_power();
    // What qemu said tells why the board did not come up, not why it stopped.
    if (errors.empty() || stopped_as_it_booted)
        return failed;
    return failed + ":\n" + errors;
}

namespace {

// The seconds of a request's time limit as the client checked them, or 0.
unsigned time_limit_of(const vm_message &request) {
    const std::string text = value_of(request, CHANNEL_TIME_LIMIT);
    if (text.empty() || text.size() > 6 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return static_cast<unsigned>(std::stoul(text));
}

// The fields of the report that the agent sends once the run has ended.
bool report_field(channel_field field) {
    return field == CHANNEL_REFUSED || field == CHANNEL_STATUS || field == CHANNEL_STATE_AFTER ||
           field == CHANNEL_LOG || field == CHANNEL_LOG_DROPPED;
}

// The largest piece of input sent in one field.
constexpr size_t input_piece = 4096;

} // namespace

run_end run_once(board_machine &machine, vm_link &client, vm_message request) {
    if (!machine.keeps_clock())
        request.insert(request.begin(), clock_stamp());
    // What the client sent after "run", in the same read, is the run's own.
    auto run = std::find_if(request.begin(), request.end(),
                            [](const vm_field &field) { return field.field == CHANNEL_RUN; });
    const vm_message early(run == request.end() ? run : run + 1, request.end());
    request.erase(run == request.end() ? run : run + 1, request.end());
    machine.agent.send(request);
    const auto started = vm_clock::now();
    // The agent ends the run at its time limit; the host a moment later, in
    // case the board does not.
    const unsigned limit = time_limit_of(request);
    const auto board_limit =
        limit != 0 ? started + std::chrono::seconds(limit) : vm_clock::time_point::max();
    const auto host_limit =
        limit != 0 ? board_limit + std::chrono::seconds(CHANNEL_TIME_LIMIT_GRACE_SECONDS)
                   : vm_clock::time_point::max();
    // The agent says it is alive while the run goes on; the time it has to
    // say so runs only while its channel is read.
    auto heard = started;
    bool shutting_down = false;
    auto shutdown_deadline = vm_clock::time_point::max();
    bool stopped = false;
    auto power_deadline = vm_clock::time_point::max();
    const auto told_stop = [&] {
        if (stopped)
            return;
        stopped = true;
        power_deadline = vm_clock::now() + std::chrono::milliseconds(CHANNEL_POWER_GRACE_MS);
        machine.agent.send(CHANNEL_POWER);
    };
    // The client's input waits here until the agent has room for it.
    std::string input;
    bool input_ended = false;
    size_t input_ahead = 0; // sent to the agent and not yet taken
    const auto from_client = [&](const vm_field &field) {
        if (field.field == CHANNEL_INPUT && field.value.empty())
            input_ended = true;
        else if (field.field == CHANNEL_INPUT)
            input += field.value;
        else if (field.field == CHANNEL_RESIZE)
            machine.agent.send(field.field, field.value);
    };
    for (const vm_field &field : early)
        from_client(field);
    size_t report_size = 0;
    // The driver's notices: the board stops, or its processor halts or
    // restarts, after which nothing comes from it.
    power_notice ended = power_notice::none;
    const auto read_power = [&] {
        const power_notice notice = machine.notices.read(machine.power.fd());
        if (notice == power_notice::stop)
            told_stop();
        else if (notice != power_notice::none)
            ended = notice;
        return !machine.notices.ended();
    };
    // What the board holds after the run comes with the agent's report; a
    // stop's notice brought it as the power went, the log up to the stop,
    // and that is what is kept, reported or not.
    vm_message held;
    bool status_told = false;
    const auto finish = [&](run_end end) {
        if (stopped) {
            machine.cut_power();
            if (!status_told)
                client.send(CHANNEL_STATUS, "power");
            held = machine.notices.held();
        }
        client.send(held);
        if (stopped)
            client.send(CHANNEL_STOPPED, "1");
        if (end != run_end::reported)
            client.send(CHANNEL_END);
        return end;
    };
    // A board whose words on the power port are refused is ended.
    const auto port_refused = [&] {
        client.send(CHANNEL_ERROR, machine.notices.fault() + "; its power is cut");
        machine.cut_power();
        return finish(run_end::lost);
    };
    // The board is given up: its power is cut, and the client told why.
    const auto give_up = [&](channel_field field, const std::string &why) {
        client.send(field, why);
        machine.cut_power();
        return finish(stopped ? run_end::stopped : run_end::lost);
    };
    for (;;) {
        while (!input.empty() && input_ahead < CHANNEL_INPUT_WINDOW) {
            const size_t piece =
                std::min({input.size(), CHANNEL_INPUT_WINDOW - input_ahead, input_piece});
            machine.agent.send(CHANNEL_INPUT, std::string_view(input).substr(0, piece));
            input.erase(0, piece);
            input_ahead += piece;
        }
        if (input_ended && input.empty()) {
            machine.agent.send(CHANNEL_INPUT);
            input_ended = false;
        }
        if (!machine.agent.flush())
            return finish(stopped ? run_end::stopped : run_end::lost);
        if (!client.flush()) {
            machine.cut_power();
            return run_end::client_gone;
        }
        // The board's output is read only as fast as the client takes it,
        // and the client's input only as fast as the board takes it.
        const bool reading_board = client.queued() < link_queue_small;
        const bool reading_client = input.empty() && !input_ended;
        const auto silence_deadline = shutting_down ? shutdown_deadline
                                      : reading_board
                                          ? heard + std::chrono::seconds(machine.silence_seconds())
                                          : vm_clock::time_point::max();
        const auto deadline =
            stopped ? std::min(power_deadline, host_limit) : std::min(silence_deadline, host_limit);
        pollfd ready[3] = {
            {reading_board || machine.agent.pending() ? machine.agent.fd() : -1,
             static_cast<short>((reading_board ? POLLIN : 0) |
                                (machine.agent.pending() ? POLLOUT : 0)),
             0},
            {machine.power.fd(), POLLIN, 0},
            {client.fd(),
             static_cast<short>((reading_client ? POLLIN : 0) | (client.pending() ? POLLOUT : 0)),
             0},
        };
        const int got = poll(ready, 3, milliseconds_until(deadline));
        if (got < 0 && errno == EINTR)
            continue;
        const auto now = vm_clock::now();
        // A board that waits for the client is not heard, nor silent.
        if (!reading_board)
            heard = now;
        // A stopped board that has gone silent has said what it holds.
        if (stopped && now >= std::min(power_deadline, host_limit))
            return finish(run_end::stopped);
        if (now >= host_limit) {
            // A board that was heard after the time limit is alive and ended
            // the run too late; one that was not has stopped answering.
            if (heard >= board_limit)
                return give_up(CHANNEL_STATUS, "time-limit " + std::to_string(limit));
            return give_up(CHANNEL_ERROR, "the board stopped answering: nothing came from it after "
                                          "the run's time limit; its power is cut");
        }
        if (!stopped && now >= silence_deadline)
            return give_up(
                CHANNEL_ERROR,
                shutting_down
                    ? "the board shut down, but its power did not go within " +
                          std::to_string(CHANNEL_SHUTDOWN_SECONDS) + " seconds; its power is cut"
                    : "the board stopped answering: nothing came from it for " +
                          std::to_string(machine.silence_seconds()) + " seconds; its power is cut");
        if (ready[1].revents != 0 && !read_power())
            machine.power.close();
        if (!machine.notices.fault().empty())
            return port_refused();
        if (ended != power_notice::none && !stopped) {
            client.send(CHANNEL_ERROR,
                        ended == power_notice::halt
                            ? "the board halted during the run; its power is cut"
                            : "the board restarted during the run; its power is cut");
            machine.cut_power();
            return finish(run_end::lost);
        }
        // A client that has gone is seen even while its input waits.
        if ((ready[2].revents & (POLLHUP | POLLERR)) && !reading_client) {
            machine.cut_power();
            return run_end::client_gone;
        }
        if (reading_client && (ready[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            const bool open = client.receive(from_client);
            if (!open) {
                machine.cut_power();
                return run_end::client_gone;
            }
        }
        if (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            bool reported = false;
            bool strange = false;
            heard = now;
            // A board that still reports after its stop has the grace again:
            // the power goes once it has been silent that long.
            if (stopped)
                power_deadline = now + std::chrono::milliseconds(CHANNEL_POWER_GRACE_MS);
            const bool open = machine.agent.receive([&](vm_field &field) {
                if (reported || strange)
                    return;
                if (field.field == CHANNEL_ALIVE) {
                    if (field.value == "stopping" && !shutting_down) {
                        shutting_down = true;
                        shutdown_deadline = now + std::chrono::seconds(CHANNEL_SHUTDOWN_SECONDS);
                    }
                } else if (field.field == CHANNEL_TAKEN) {
                    const size_t taken = strtoull(field.value.c_str(), nullptr, 10);
                    input_ahead -= std::min(taken, input_ahead);
                } else if (field.field == CHANNEL_OUTPUT || field.field == CHANNEL_ERRORS) {
                    client.send(field.field, field.value);
                } else if (field.field == CHANNEL_END) {
                    reported = true;
                } else if (report_field(field.field) &&
                           (report_size += CHANNEL_HEAD_MAX + field.value.size()) <=
                               CHANNEL_MESSAGE_MAX) {
                    status_told = status_told || field.field == CHANNEL_STATUS;
                    if (field.field == CHANNEL_STATE_AFTER || field.field == CHANNEL_LOG ||
                        field.field == CHANNEL_LOG_DROPPED)
                        held.push_back(std::move(field));
                    else
                        client.send(field.field, field.value);
                } else {
                    strange = true;
                }
            });
            if (reported) {
                // The notice was written before the run ended, so it is here.
                if (!stopped && machine.power.open())
                    read_power();
                if (!machine.notices.fault().empty())
                    return port_refused();
                finish(run_end::reported);
                client.send(CHANNEL_END);
                return stopped ? run_end::stopped : run_end::reported;
            }
            if (strange)
                return give_up(CHANNEL_ERROR, "the board's agent broke the channel: a field out "
                                              "of place, or a report too long; its power is cut");
            if (!open) {
                if (!stopped)
                    client.send(CHANNEL_ERROR, "the board was lost during the run");
                machine.cut_power();
                return finish(stopped ? run_end::stopped : run_end::lost);
            }
        }
    }
}
