// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_machine.h"

#include "path_walk.h"
#include "vm_disk.h"
#include "vm_socket.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace {

// Connects to a port that qemu may not have made yet; whether it is there.
bool connect_when_there(const std::string &path, unique_fd &port) {
    return port || !connect_socket(path, port);
}

// A board that stops, or whose processor halts or restarts, before it is up.
const char *as_it_booted(power_notice notice) {
    if (notice == power_notice::stop)
        return "the board stopped as it booted";
    if (notice == power_notice::halt)
        return "the board halted as it booted";
    return "the board restarted as it booted";
}

} // namespace

void board_machine::cut_power() {
    agent.close();
    power.close();
    qemu_.kill();
}

bool board_machine::ended_by_itself() {
    if (!qemu_.running())
        return false;
    // qemu that has ended, or whose agent's channel has closed, is gone.
    pollfd channel = {agent.fd(), POLLIN, 0};
    const bool hung_up = poll(&channel, 1, 0) == 1 && (channel.revents & (POLLHUP | POLLERR));
    if (!qemu_.ended() && !hung_up)
        return false;
    cut_power();
    return true;
}

failure board_machine::boot(const machine_parts &parts) {
    boot_folder folder;
    if (const failure failed = folder.make())
        return failed;
    debian_ = parts.debian;
    silence_seconds_ = parts.silence_seconds;
    resumed_ = parts.debian && parts.resume;
    unique_fd disk, machine;
    if (parts.debian) {
        const std::string image =
            parts.image + "/" + (resumed_ ? saved_disk_name : debian_disk_name);
        if (const failure failed = open_disk(image, parts.disk, disk, resumed_))
            return failed;
    }
    if (resumed_) {
        const std::string saved = parts.image + "/" + saved_machine_name;
        machine.reset(open(saved.c_str(), O_RDONLY | O_CLOEXEC));
        if (!machine)
            return failure::from_errno("cannot read the saved board " + saved);
    }
    // board-vm opens the console, as it opens every file of the user's,
    // and qemu writes where it was opened.
    unique_fd console;
    if (!parts.console.empty()) {
        char refused[message_size];
        console.reset(open_unshared(parts.console.c_str(), O_WRONLY | O_APPEND, 0644, "the console",
                                    refused));
        if (!console)
            return failure::refused_or_errno(refused, "cannot open the console " + parts.console);
    }
    if (const failure failed =
            qemu_.start(parts, folder, std::move(disk), std::move(machine), std::move(console)))
        return failed;
    unsigned boot_seconds = parts.debian ? CHANNEL_DEBIAN_BOOT_SECONDS : CHANNEL_BOOT_SECONDS;
    if (parts.boot_seconds != 0)
        boot_seconds = parts.boot_seconds;
    const auto deadline = vm_clock::now() + std::chrono::seconds(boot_seconds);
    bool board_said_why = false;
    failure failed = connect_ports(folder, parts.monitor || resumed_, deadline);
    if (!failed)
        failed = resumed_ ? wait_until_running(deadline) : wait_for_agent(deadline, board_said_why);
    if (!failed)
        return {};
    const std::string errors = folder.qemu_said();
    cut_power();
    // What qemu said tells why the board did not come up, not why it stopped.
    if (errors.empty() || board_said_why)
        return failed;
    return failure(failed.message() + ":\n" + errors.substr(0, errors.find_last_not_of('\n') + 1));
}

failure board_machine::connect_ports(const boot_folder &folder, bool monitor,
                                     vm_clock::time_point deadline) {
    unique_fd agent_port, power_port;
    for (;;) {
        if (qemu_.ended())
            return failure("qemu-system-arm ended before the board was up");
        if (vm_clock::now() > deadline)
            return failure("qemu-system-arm made no serial ports");
        // qemu makes the monitor's port first, and waits there.
        if (monitor && !connect_when_there(folder.monitor_port(), monitor_)) {
            usleep(10000);
            continue;
        }
        const bool agent_there = connect_when_there(folder.agent_port(), agent_port);
        const bool power_there = connect_when_there(folder.power_port(), power_port);
        if (agent_there && power_there)
            break;
        usleep(10000);
    }
    agent.reset(std::move(agent_port));
    power.reset(std::move(power_port));
    notices = power_reader();
    unlink(folder.agent_port().c_str());
    unlink(folder.power_port().c_str());
    unlink(folder.monitor_port().c_str());
    return {};
}

namespace {

// `text` as one word of the shell's, and that as a string of the monitor's.
std::string shell_word(const std::string &text) {
    std::string word = "'";
    for (const char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string monitor_string(const std::string &text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The most that the monitor may say while the board is saved.
constexpr size_t monitor_said_most = 1 << 20;

} // namespace

failure board_machine::save(const std::string &path) {
    if (!monitor_)
        return failure("the board has no monitor to save it with");
    // The monitor reads a command a line.
    if (path.find('\n') != std::string::npos)
        return failure("cannot save the board to a path with a newline in it");
    // The monitor takes one command after another, the migration whole
    // before the next: saved, asked how it went, and ended. The machine is
    // saved running (it stops as the migration ends, its disk written), so
    // that it runs as soon as it is resumed.
    const std::string commands =
        "migrate " + monitor_string("exec:cat >" + shell_word(path)) + "\ninfo migrate\nquit\n";
    if (const failure failed = write_whole(monitor_.get(), commands, "qemu's monitor"))
        return failed;
    const auto deadline = vm_clock::now() + std::chrono::seconds(CHANNEL_REPORT_SECONDS);
    std::string said;
    for (;;) {
        pollfd waiting = {monitor_.get(), POLLIN, 0};
        const int got = poll(&waiting, 1, milliseconds_until(deadline));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            cut_power();
            return failure("qemu did not save the board within " +
                           std::to_string(CHANNEL_REPORT_SECONDS) + " seconds");
        }
        char chunk[4096];
        const ssize_t read_now = read(monitor_.get(), chunk, sizeof chunk);
        if (read_now < 0 && errno == EINTR)
            continue;
        if (read_now <= 0 || said.size() > monitor_said_most)
            break;
        said.append(chunk, static_cast<size_t>(read_now));
    }
    monitor_.reset();
    cut_power();
    if (said.find("Migration status: completed") == std::string::npos)
        return failure("qemu did not save the board; its monitor said:\n" + said);
    return {};
}

// The board is up when its agent says so; a board whose own start stops it
// has its power cut then and there, and says why itself.
failure board_machine::wait_for_agent(vm_clock::time_point deadline, bool &board_said_why) {
    for (bool ready = false; !ready;) {
        pollfd waiting[2] = {{agent.fd(), POLLIN, 0}, {power.fd(), POLLIN, 0}};
        const int got = poll(waiting, 2, milliseconds_until(deadline));
        if (got < 0 && errno == EINTR)
            continue;
        if (got > 0 && waiting[1].revents != 0) {
            const power_notice notice = notices.read_notice(power.fd());
            board_said_why = notice != power_notice::none;
            if (!notices.fault().empty())
                return failure(notices.fault() + " as it booted");
            if (board_said_why)
                return failure(as_it_booted(notice));
        }
        if (notices.ended() || got <= 0)
            return not_up();
        const auto take = [&](vm_field &field) { ready = ready || field.field == CHANNEL_READY; };
        if (waiting[0].revents != 0 && !agent.receive(take))
            return not_up();
    }
    return {};
}

// What the agent is sent before the saved machine is loaded is lost: qemu
// says on its monitor when it runs. The monitor is of no use after that.
failure board_machine::wait_until_running(vm_clock::time_point deadline) {
    std::string said;
    for (;;) {
        if (said.find("VM status: running") != std::string::npos) {
            monitor_.reset();
            return {};
        }
        if (qemu_.ended())
            return not_up();
        if (vm_clock::now() > deadline)
            return failure("the saved board did not resume");
        if (const failure failed = write_whole(monitor_.get(), "info status\n", "qemu's monitor"))
            return failed;
        pollfd waiting = {monitor_.get(), POLLIN, 0};
        if (poll(&waiting, 1, 20) == 1) {
            char chunk[4096];
            const ssize_t got = read(monitor_.get(), chunk, sizeof chunk);
            if (got == 0)
                return not_up();
            if (got > 0)
                said.append(chunk, static_cast<size_t>(got));
            // What is looked for is short: the rest need not be kept.
            if (said.size() > sizeof chunk)
                said.erase(0, said.size() - sizeof chunk);
        }
    }
}

failure board_machine::not_up() {
    return failure(qemu_.ended() ? "qemu-system-arm ended before the board was up"
                                 : "the board did not come up (see --console)");
}
