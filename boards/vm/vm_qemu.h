// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// qemu-system-arm as the board's machine: versatilepb booted from the
// board's image, or the Debian board from its disk on virtio-blk over the
// machine's PCI bridge in place of the initramfs, or resumed from the saved
// Debian board (the machine as it was once its agent was up, and its disk as
// it was then); its serial ports are the console, the agent's channel and
// the power controller's port. qemu's end is the board's power cut.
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
    // The longest wait from qemu's start until the board is up; 0 for the
    // board's own, CHANNEL_BOOT_SECONDS or CHANNEL_DEBIAN_BOOT_SECONDS.
    unsigned boot_seconds = 0;
    // The Debian board resumed from the saved one, on a copy of its disk
    // (or on `disk`, made as that copy); it takes no kernel words.
    bool resume = false;
    // qemu's monitor on a port of its own, for the build that saves the
    // board, and for a resume until the saved machine runs.
    bool monitor = false;
};

// The Debian board's disk in an image's folder, and the saved board: the
// machine's state and the disk as they were once the agent was up.
inline constexpr char debian_disk_name[] = "debian.img";
inline constexpr char saved_disk_name[] = "debian-saved.img";
inline constexpr char saved_machine_name[] = "debian-saved.state";

// Fails, naming the first part missing ("no FOLDER/PART"), unless `folder`
// holds an image of the board, of the Debian board, or of the saved one.
failure check_image(const std::string &folder, bool debian, bool resume = false);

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
    std::string monitor_port() const {
        return folder_ + "/monitor";
    }
    // Where qemu writes its complaints, and what it has written there.
    std::string qemu_errors() const {
        return folder_ + "/qemu.err";
    }
    // The first 16 KiB of them, less qemu's own notes.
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

    // Starts qemu on `parts`, with its ports in `folder`, the Debian
    // board's disk on `disk`, for a resume the saved machine on `machine`,
    // and the console, when `parts` has one, on `console`, which qemu holds
    // from then on.
    failure start(const machine_parts &parts, const boot_folder &folder, unique_fd disk,
                  unique_fd machine = {}, unique_fd console = {});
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
