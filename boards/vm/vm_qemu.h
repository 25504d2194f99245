// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// qemu-system-arm as the board's machine: versatilepb booted from the
// board's image, or the Debian board from its disk on virtio-blk over the
// machine's PCI bridge in place of the initramfs; its serial ports are the
// console, the agent's channel and the power controller's port. qemu's end
// is the board's power cut.
#pragma once

#include "board_channel.h"
#include "vm_descriptor.h"
#include "vm_failure.h"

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

// Fails, naming the first part missing ("no FOLDER/PART"), unless `folder`
// holds an image of the board, or of the Debian board.
failure check_image(const std::string &folder, bool debian);

// The private folder of one boot: qemu makes the board's serial ports there
// as sockets, and writes its complaints there. It goes, with what it holds,
// when the object does.
class boot_folder {
  public:
    boot_folder() = default;
    ~boot_folder();
    boot_folder(const boot_folder &) = delete;
    boot_folder &operator=(const boot_folder &) = delete;

    failure make();
    std::string agent_port() const {
        return folder_ + "/agent";
    }
    std::string power_port() const {
        return folder_ + "/power";
    }
    // Where qemu writes its complaints, and what it has written there.
    std::string qemu_errors() const {
        return folder_ + "/qemu.err";
    }
    std::string qemu_said() const;

  private:
    std::string folder_;
};

// The qemu that runs the board, killed when the object goes.
class qemu_process {
  public:
    qemu_process() = default;
    ~qemu_process() {
        kill();
    }
    qemu_process(const qemu_process &) = delete;
    qemu_process &operator=(const qemu_process &) = delete;

    // Starts qemu on `parts`, with its ports in `folder` and the Debian
    // board's disk on `disk`, which qemu holds from then on.
    failure start(const machine_parts &parts, const boot_folder &folder, unique_fd disk);
    bool running() const {
        return pid_ > 0;
    }
    // Whether qemu has ended by itself; it is not running after that.
    bool ended();
    // Ends qemu at once, whatever the board does, and waits for it.
    void kill();

  private:
    pid_t pid_ = -1;
};
