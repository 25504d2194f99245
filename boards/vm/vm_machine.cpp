// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "vm_machine.h"

#include "vm_disk.h"
#include "vm_socket.h"

#include <cerrno>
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
    unique_fd disk;
    if (parts.debian) {
        if (const failure failed =
                open_disk(parts.image + "/" + debian_disk_name, parts.disk, disk))
            return failed;
    }
    if (const failure failed = qemu_.start(parts, folder, std::move(disk)))
        return failed;
    const auto deadline =
        vm_clock::now() +
        std::chrono::seconds(parts.debian ? CHANNEL_DEBIAN_BOOT_SECONDS : CHANNEL_BOOT_SECONDS);
    bool board_said_why = false;
    failure failed = connect_ports(folder, deadline);
    if (!failed)
        failed = wait_for_agent(deadline, board_said_why);
    if (!failed)
        return {};
    const std::string errors = folder.qemu_said();
    cut_power();
    // What qemu said tells why the board did not come up, not why it stopped.
    if (errors.empty() || board_said_why)
        return failed;
    return failure(failed.message() + ":\n" + errors);
}

failure board_machine::connect_ports(const boot_folder &folder, vm_clock::time_point deadline) {
    unique_fd agent_port, power_port;
    for (;;) {
        if (qemu_.ended())
            return failure("qemu-system-arm ended before the board was up");
        if (vm_clock::now() > deadline)
            return failure("qemu-system-arm made no serial ports");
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

failure board_machine::not_up() {
    return failure(qemu_.ended() ? "qemu-system-arm ended before the board was up"
                                 : "the board did not come up (see --console)");
}
