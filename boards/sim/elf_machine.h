// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// What machine an ELF program or library is built for, so that board-sim can
// refuse a tool that its simulator library, or its emulator, cannot serve.
#pragma once

#include <string>

// What an ELF file is built for: its class, byte order and machine.
struct machine {
    int bits = 0; // 0: not an ELF file
    bool little_endian = true;
    unsigned number = 0;
    bool operator==(const machine &) const = default;
};

machine machine_of(const std::string &path);
// "32-bit little-endian ARM", for a message.
std::string describe(const machine &m);
// The machine a qemu user-mode emulator runs, from its name, when it is known.
bool emulated_machine(const std::string &emulator, machine *m);
