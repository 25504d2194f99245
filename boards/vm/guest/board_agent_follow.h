/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * A run followed to its end: its standard streams passed through as they
 * come, its input only as the program takes it, its time limit and the
 * board's power kept, and the agent's sign of life given meanwhile.
 */
#ifndef BOARD_AGENT_FOLLOW_H
#define BOARD_AGENT_FOLLOW_H

#include "board_agent_channel.h"
#include "board_agent_run.h"

/*
 * Passes the run through until its program has ended and its streams too,
 * and nothing of it is left; run->ended is then its status.
 */
void run_follow(struct run *run, struct agent_channel *channel,
		unsigned int time_limit);

#endif /* BOARD_AGENT_FOLLOW_H */
