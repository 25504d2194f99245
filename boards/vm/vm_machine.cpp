// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_machine.h"

#include "launcher.h"
#include "vm_disk.h"
#include "vm_socket.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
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
    const unique_fd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // What cannot be read of it is not said.
    if (file)
        static_cast<void>(read_whole(file.get(), text, path));
    return text;
}

// Connects to a port that qemu may not have made yet; whether it is there.
bool connect_when_there(const std::string &path, unique_fd &port) {
    return port || !connect_socket(path, port);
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
    unique_fd agent_port, power_port;
    while (!agent_port || !power_port) {
        if (waitpid(qemu_, nullptr, WNOHANG) == qemu_) {
            qemu_ = -1;
            failed = "qemu-system-arm ended before the board was up";
            break;
        }
        if (vm_clock::now() > deadline) {
            failed = "qemu-system-arm made no serial ports";
            break;
        }
        const bool agent_there = connect_when_there(agent_path, agent_port);
        const bool power_there = connect_when_there(power_path, power_port);
        if (!agent_there || !power_there)
            usleep(10000);
    }
    agent.reset(std::move(agent_port));
    power.reset(std::move(power_port));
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
        const power_notice notice = got > 0 && waiting[1].revents != 0
                                        ? notices.read_notice(power.fd())
                                        : power_notice::none;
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
