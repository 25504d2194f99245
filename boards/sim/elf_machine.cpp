// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "elf_machine.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Finds what machine a program is built for, from its ELF header, or what machine an emulator
// runs, from its file name. Both give the same record, so the two can be compared, and one table
// links machine numbers to display and emulator names.
constexpr struct {
    unsigned number;
    const char *name;
    const char *qemu; // the user-mode emulator of this machine
} machine_names[] = {
    {3, "x86", "i386"},          {62, "x86-64", "x86_64"},   {40, "ARM", "arm"},
    {183, "AArch64", "aarch64"}, {243, "RISC-V", "riscv64"},
};

} // namespace

machine machine_of(const std::string &path) {
    machine found;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return found;
    // These 20 bytes end with the machine field at offsets 18 and 19, which lie in the same place
    // in 32-bit and 64-bit files.
    unsigned char header[20];
    const bool whole = read(fd, header, sizeof header) == static_cast<ssize_t>(sizeof header);
    close(fd);
    if (!whole ||
        memcmp(header,
               "\x7f"
               "ELF",
               4) != 0 ||
        (header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2))
        return found;
    found.bits = header[4] == 1 ? 32 : 64;
    found.little_endian = header[5] == 1;
    found.number =
        found.little_endian ? header[18] | header[19] << 8 : header[18] << 8 | header[19];
    return found;
}

std::string describe(const machine &m) {
    std::string name = "machine " + std::to_string(m.number);
    for (const auto &known : machine_names)
        if (known.number == m.number)
            name = known.name;
    return std::to_string(m.bits) + "-bit " + (m.little_endian ? "little" : "big") + "-endian " +
           name;
}

// A path such as /usr/bin/qemu-arm-static is cut down to arm, giving 32-bit little-endian machine
// 40. An unknown name leaves the result untouched.
bool emulated_machine(const std::string &emulator, machine *m) {
    std::string name = emulator.substr(emulator.rfind('/') + 1);
    if (name.size() > 7 && name.ends_with("-static"))
        name.resize(name.size() - 7);
    if (!name.starts_with("qemu-"))
        return false;
    name = name.substr(5);
    for (const auto &known : machine_names) {
        if (name == known.qemu || (known.number == 40 && name == "armeb")) {
            m->number = known.number;
            // The table holds no word size, so a new 64-bit row must be added to this test too.
            m->bits = known.number == 62 || known.number == 183 || known.number == 243 ? 64 : 32;
            m->little_endian = name != "armeb";
            return true;
        }
    }
    return false;
}
