// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The emulated board as a machine: qemu's versatilepb (vm_qemu.h), the
// agent's channel on its second serial port, and its power controller on the
// third, where the egiga0 driver says that the board stops. board-vm is that
// controller: it cuts the power, which ends qemu.
#pragma once

#include "power_port.h"
#include "vm_failure.h"
#include "vm_link.h"
#include "vm_qemu.h"

class board_machine {
  public:
    // Boots the board and waits for its agent; a resumed board's agent is
    // up already, and said so when the board was saved.
    failure boot(const machine_parts &parts);
    // Saves the board, whose qemu has a monitor: its machine's state goes
    // to the file `path`, its disk stays as it is then, and qemu ends.
    failure save(const std::string &path);
    bool up() const {
        return qemu_.running();
    }
    // Cuts the board's power: qemu ends at once, whatever the board does.
    void cut_power();
    // Whether a board that was up has ended by itself (qemu ended, or its
    // agent's channel closed); it is then down.
    bool ended_by_itself();

    vm_link agent;        // the agent's channel
    vm_link power;        // the power controller's port
    power_reader notices; // what the driver has told on it
    // The booted Debian board keeps its own clock; the other, and a
    // resumed one, whose clock is the saved board's, take this machine's.
    bool keeps_clock() const {
        return debian_ && !resumed_;
    }
    // A resumed board, whose kernel's randomness is the saved board's.
    bool resumed() const {
        return resumed_;
    }
    unsigned silence_seconds() const {
        return silence_seconds_;
    }

  private:
    // The steps of a boot, after qemu has started.
    failure connect_ports(const boot_folder &folder, bool monitor, vm_clock::time_point deadline);
    failure wait_for_agent(vm_clock::time_point deadline, bool &board_said_why);
    failure wait_until_running(vm_clock::time_point deadline);
    // Why a board that said nothing of it did not come up.
    failure not_up();

    qemu_process qemu_;
    unique_fd monitor_;
    bool debian_ = false;
    unsigned silence_seconds_ = CHANNEL_SILENCE_SECONDS;
    bool resumed_ = false;
};
