// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// board-vm-save: the build's step that saves the Debian board. It boots the
// board from a copy of the image's disk, with no state or rules of a run's,
// and once its agent is up saves the machine and that disk as they are
// then, beside the image's disk, for board-vm --debian to resume. No run
// makes or changes a saved board.
// usage: board-vm-save IMAGE_FOLDER [CONSOLE]
#include "vm_machine.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: board-vm-save IMAGE_FOLDER [CONSOLE]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string disk = folder + "/" + saved_disk_name;
    const std::string machine_state = folder + "/" + saved_machine_name;
    // Made under other names, and put in place together once both are whole.
    const std::string new_disk = disk + ".new", new_state = machine_state + ".new";
    unlink(new_disk.c_str());
    unlink(new_state.c_str());
    machine_parts parts;
    parts.image = folder;
    parts.debian = true;
    parts.disk = new_disk;
    parts.monitor = true;
    if (argc == 3)
        parts.console = argv[2];
    board_machine machine;
    failure failed = machine.boot(parts);
    if (!failed)
        failed = machine.save(new_state);
    if (!failed && (rename(new_state.c_str(), machine_state.c_str()) != 0 ||
                    rename(new_disk.c_str(), disk.c_str()) != 0))
        failed = failure::from_errno("cannot put the saved board in " + folder);
    if (failed) {
        unlink(new_disk.c_str());
        unlink(new_state.c_str());
        fprintf(stderr, "board-vm-save: %s\n", failed.message().c_str());
        return 1;
    }
    return 0;
}
