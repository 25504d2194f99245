/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * Where the emulated board's private serial ports are: the PL011s of
 * versatilepb that board-vm connects to the agent and to itself. board_ports
 * takes both from the serial driver; the egiga0 driver writes to the power
 * controller's itself.
 */
#ifndef BOARD_PORT_ADDRESSES_H
#define BOARD_PORT_ADDRESSES_H

#include <linux/sizes.h>

#define BOARD_CHANNEL_PORT 0x101f2000
#define BOARD_POWER_PORT 0x101f3000
#define BOARD_PORT_SIZE SZ_4K

#endif /* BOARD_PORT_ADDRESSES_H */
