/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The errors a rule may name, as Linux numbers them on the boards'
 * architectures (asm-generic), each BOARD_ERRNO(NAME, NUMBER) with NAME
 * without its leading E. The only list of them: included wherever one is
 * made, with BOARD_ERRNO defined for it, and no include guard on purpose.
 */
BOARD_ERRNO(PERM, 1)
BOARD_ERRNO(IO, 5)
BOARD_ERRNO(NXIO, 6)
BOARD_ERRNO(BADF, 9)
BOARD_ERRNO(AGAIN, 11)
BOARD_ERRNO(ACCES, 13)
BOARD_ERRNO(FAULT, 14)
BOARD_ERRNO(BUSY, 16)
BOARD_ERRNO(NODEV, 19)
BOARD_ERRNO(INVAL, 22)
BOARD_ERRNO(NOTTY, 25)
BOARD_ERRNO(NOSYS, 38)
BOARD_ERRNO(OPNOTSUPP, 95)
BOARD_ERRNO(TIMEDOUT, 110)
