/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* The kernel's count of an array's members, for the agent. */
#ifndef BOARD_AGENT_ARRAY_H
#define BOARD_AGENT_ARRAY_H

#define ARRAY_SIZE(array) (sizeof(array) / sizeof((array)[0]))

#endif /* BOARD_AGENT_ARRAY_H */
