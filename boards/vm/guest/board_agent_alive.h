/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The agent's sign of life while a run goes on, and its end when the system
 * shuts down: a silent run is not taken for a board that stopped answering,
 * and a run that a shutdown ended is not reported, since the power goes next.
 */
#ifndef BOARD_AGENT_ALIVE_H
#define BOARD_AGENT_ALIVE_H

#include <stdbool.h>

#include "board_agent_channel.h"

/* The monotonic clock, in milliseconds. */
long long now_ms(void);

/*
 * Holds back, or lets through, the SIGTERM that the system's shutdown ends
 * the agent with: while a run goes on, the agent answers it itself.
 */
void hold_termination(bool hold);

/* Whether the system's shutdown asked the agent to end. */
bool termination_asked(void);

/* Whether systemd runs this system and is shutting it down. */
bool system_stopping(void);

/*
 * Says that the agent is alive, where CHANNEL_ALIVE_MS have gone since
 * *said_at (or it is 0), and sets *said_at. Where the shutdown asked the
 * agent to end, it says it is stopping instead.
 */
void say_alive(struct agent_channel *channel, long long *said_at);

/*
 * Tells board-vm that the system shuts down: the agent goes, and the power
 * follows later than a silence may last. Then it goes, or waits to be ended.
 */
void say_stopping(struct agent_channel *channel);

#endif /* BOARD_AGENT_ALIVE_H */
