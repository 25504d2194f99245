/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * What the board keeps from one request to the next, apart from its clock,
 * each value as BOARD_STATE_KEY(NAME, TYPE, VALUE): its field in struct
 * board_state and its key in the state's text, its type (U32, S32, or U8,
 * which a u32 holds) and its value on a new board. The only list of them:
 * included wherever one is made, with BOARD_STATE_KEY defined for it, and
 * no include guard on purpose. The compiler holds struct board_state to it.
 */
BOARD_STATE_KEY(standby_timeout, U32, 10)
BOARD_STATE_KEY(disk_mask, U32, 3)
BOARD_STATE_KEY(standby_state, U32, 1)
BOARD_STATE_KEY(program_speed, S32, 3000)
BOARD_STATE_KEY(actual_speed, S32, 2950)
BOARD_STATE_KEY(status, S32, 0)
BOARD_STATE_KEY(celsius, U8, 41)
BOARD_STATE_KEY(last_command_byte, U8, 0)
/* every request served, so overlapping runs can show that none was lost */
BOARD_STATE_KEY(served_requests, U32, 0)
