// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_qemu.h"

#include "launcher.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *image_parts[] = {"zImage", "versatile-pb.dtb", "board.cpio"};
constexpr const char *debian_parts[] = {"zImage", "versatile-pb.dtb", debian_disk_name};
constexpr const char *saved_parts[] = {"zImage", "versatile-pb.dtb", saved_disk_name,
                                       saved_machine_name};

// The descriptors that qemu finds the Debian board's disk on (two), and the
// saved machine.
constexpr int disk_descriptor = 200;
constexpr int machine_descriptor = 202;
constexpr int console_descriptor = 203;

// The most of qemu's complaints that a failure quotes.
constexpr size_t qemu_said_most = 16384;

std::vector<std::string> qemu_command(const machine_parts &parts, const boot_folder &folder) {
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
        // the sound device complains without an audio backend of its own
        "-audiodev",
        "none,id=a0",
        "-global",
        "pl041.audiodev=a0",
    };
    if (parts.monitor || parts.resume)
        command.insert(command.end(),
                       {"-chardev",
                        "socket,id=monitor,path=" + folder.monitor_port() + ",server=on,wait=on",
                        "-monitor", "chardev:monitor"});
    else
        command.insert(command.end(), {"-monitor", "none"});
    if (parts.resume)
        command.insert(command.end(), {"-incoming", "fd:" + std::to_string(machine_descriptor)});
    if (parts.debian) {
        // The kernel's messages stay on the console, where a stop shows. A
        // resumed board's kernel has the saved one's command line.
        command.insert(command.end(),
                       {"-append",
                        "console=ttyAMA0 root=/dev/vda rw rootwait " +
                            (parts.resume ? std::string() : parts.kernel_words),
                        "-add-fd", "fd=" + std::to_string(disk_descriptor) + ",set=1", "-add-fd",
                        "fd=" + std::to_string(disk_descriptor + 1) + ",set=1", "-drive",
                        "if=none,file=/dev/fdset/1,format=raw,id=disk", "-device",
                        "virtio-blk-pci,drive=disk", "-device", "virtio-rng-pci"});
    } else {
        // The kernel's notices and what is worse go to the console, which
        // is a file at most: the driver's stop among them, its chatter not.
        // The delay loop is given as qemu calibrates it here: calibrating
        // spins for a quarter of every boot.
        command.insert(command.end(), {"-initrd", parts.image + "/board.cpio", "-append",
                                       "console=ttyAMA0 rdinit=/init loglevel=6 lpj=6557696"});
    }
    // The serial ports, in order: the console, the agent, the power controller.
    if (!parts.console.empty())
        command.insert(command.end(),
                       {"-add-fd", "fd=" + std::to_string(console_descriptor) + ",set=2",
                        "-chardev", "file,id=console,append=on,path=/dev/fdset/2", "-serial",
                        "chardev:console"});
    else
        command.insert(command.end(), {"-serial", "null"});
    command.insert(command.end(),
                   {"-chardev",
                    "socket,id=agent,path=" + folder.agent_port() + ",server=on,wait=on", "-serial",
                    "chardev:agent", "-chardev",
                    "socket,id=power,path=" + folder.power_port() + ",server=on,wait=on", "-serial",
                    "chardev:power"});
    return command;
}

} // namespace

failure check_image(const std::string &folder, bool debian, bool resume) {
    const auto missing = [&](const auto &parts) -> failure {
        for (const char *part : parts)
            if (!exists(folder + "/" + part))
                return failure("no " + folder + "/" + part);
        return {};
    };
    if (!debian)
        return missing(image_parts);
    return resume ? missing(saved_parts) : missing(debian_parts);
}

boot_folder::~boot_folder() {
    if (folder_.empty())
        return;
    for (const std::string &path : {agent_port(), power_port(), monitor_port(), qemu_errors()})
        unlink(path.c_str());
    rmdir(folder_.c_str());
}

failure boot_folder::make() {
    char pattern[] = "/tmp/board-vm-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return failure::from_errno("cannot make a private folder");
    folder_ = pattern;
    return {};
}

std::string boot_folder::qemu_said() const {
    char chunk[qemu_said_most];
    const unique_fd errors(open(qemu_errors().c_str(), O_RDONLY | O_CLOEXEC));
    // What cannot be read of it is not said.
    const ssize_t got = errors ? read(errors.get(), chunk, sizeof chunk) : -1;
    const std::string text(chunk, got > 0 ? static_cast<size_t>(got) : 0);
    // qemu's notes on what it does, such as its wait for the board-vm that
    // connects to its ports, say nothing of why the board failed.
    std::string said;
    for (size_t at = 0; at < text.size();) {
        const size_t next = std::min(text.find('\n', at), text.size() - 1) + 1;
        const std::string line = text.substr(at, next - at);
        if (line.find(": info: ") == std::string::npos && line != "\n")
            said += line;
        at = next;
    }
    return said;
}

failure qemu_process::start(const machine_parts &parts, const boot_folder &folder, unique_fd disk,
                            unique_fd machine, unique_fd console) {
    std::vector<std::string> command = qemu_command(parts, folder);
    const std::string errors_path = folder.qemu_errors();
    pid_ = fork();
    if (pid_ < 0)
        return failure::from_errno("cannot fork");
    if (pid_ > 0)
        return {};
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
    if (disk) {
        const std::string self = "/proc/self/fd/" + std::to_string(disk.get());
        const int reading = open(self.c_str(), O_RDONLY);
        dup2(disk.get(), disk_descriptor);
        dup2(reading, disk_descriptor + 1);
    }
    if (machine)
        dup2(machine.get(), machine_descriptor);
    if (console)
        dup2(console.get(), console_descriptor);
    std::vector<char *> words;
    for (std::string &word : command)
        words.push_back(word.data());
    words.push_back(nullptr);
    execvp(words[0], words.data());
    fprintf(stderr, "cannot run %s: %s\n", words[0], strerror(errno));
    _exit(127);
}

bool qemu_process::ended() {
    if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != pid_)
        return false;
    pid_ = -1;
    return true;
}

void qemu_process::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}
