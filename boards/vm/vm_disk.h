// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The Debian board's disk: a sparse copy of the image's for each boot, or a
// file of the user's that is kept from boot to boot. qemu gets it as an open
// descriptor, so that a copy for one boot goes with the boot however
// board-vm ends, and two boards never share one disk.
#pragma once

#include "vm_descriptor.h"

#include <string>

// Opens the disk for a boot: a copy of `image` that no name reaches (made in
// $TMPDIR, else /tmp) when `kept` is "", else the file `kept`, made as a copy
// of `image` when it does not exist; with `fresh`, `kept` must not exist (a
// resumed board needs the saved board's disk). The disk is locked for the
// boot, as long as `disk` or a copy of it is open.
failure open_disk(const std::string &image, const std::string &kept, unique_fd &disk,
                  bool fresh = false);
