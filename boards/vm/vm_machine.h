// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The emulated board as a machine: qemu's versatilepb booted from the board's
// image, the agent's channel on its second serial port, and its power
// controller on the third, where the egiga0 driver says that the board
// stops. board-vm is that controller: it cuts the power, which ends qemu.
// The Debian board is the same machine booted from a disk with Debian on it,
// on virtio-blk over the machine's PCI bridge, in place of the initramfs.
#pragma once

#include "power_port.h"
#include "vm_link.h"

#include <string>
#include <sys/types.h>

struct machine_parts {
    std::string image;   // the folder with zImage, versatile-pb.dtb and board.cpio
    std::string console; // a file that takes the board's console, or ""
    // The Debian board: booted from the image's debian.img, or from `disk`
    // when it is set, with these words added to its kernel's command line.
    bool debian = false;
    std::string disk;
    std::string kernel_words;
    // The longest silence of the board during a run before it is given up.
    unsigned silence_seconds = CHANNEL_SILENCE_SECONDS;
};

// The Debian board's disk in an image's folder.
inline constexpr char debian_disk_name[] = "debian.img";

// What a folder must hold to be an image of the board, or "" when it does.
std::string image_missing(const std::string &folder, bool debian);

class board_machine {
  public:
    board_machine() = default;
    ~board_machine();
    board_machine(const board_machine &) = delete;
    board_machine &operator=(const board_machine &) = delete;

    // Boots the board and waits for its agent; "" or what failed.
    std::string boot(const machine_parts &parts);
    bool up() const {
        return qemu_ > 0;
    }
    // Cuts the board's power: qemu ends at once, whatever the board does.
    void cut_power();
    // Whether a board that was up has ended by itself (qemu ended, or its
    // agent's channel closed); it is then down.
    bool ended_by_itself();

    vm_link agent;        // the agent's channel
    vm_link power;        // the power controller's port
    power_reader notices; // what the driver has told on it
    // The Debian board keeps its own clock; the other takes this machine's.
    bool keeps_clock() const {
        return debian_;
    }
    unsigned silence_seconds() const {
        return silence_seconds_;
    }

  private:
    pid_t qemu_ = -1;
    bool debian_ = false;
    unsigned silence_seconds_ = CHANNEL_SILENCE_SECONDS;
};

// How a run ended, as the machine saw it.
enum class run_end {
    reported,    // the agent sent the run's report
    stopped,     // the board stopped and its power is cut
    lost,        // the board ended or its channel broke: it is down
    client_gone, // the client went away: the board is down
};

// Serves one run on a booted board for the client at `client`: passes the
// request (stamped with this machine's clock, unless the board keeps its
// own) and the client's input to the agent, and the run's output and report
// back, with "stopped" when the board stopped. The power is cut as soon as a
// stopped board has reported, or after the grace a stop allows, and when the
// board's processor halts or restarts, or its words on the power port are
// refused. A stopped run's report holds the state and log that the driver's
// stop notice brought, whether or not the agent reported. The request is the
// client's, ended by "run".
run_end run_once(board_machine &machine, vm_link &client, vm_message request);
