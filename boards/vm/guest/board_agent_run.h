/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * A run: its program (a tool, or the shell) under an init of its own, which
 * reaps what the program leaves and tells the agent how it ended. Nothing of
 * a run outlives it: in a PID namespace, the namespace ends with its init,
 * and with it every process it holds; in a control group, the agent kills
 * the group.
 */
#ifndef BOARD_AGENT_RUN_H
#define BOARD_AGENT_RUN_H

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

#include "board_agent_buffer.h"
#include "board_agent_channel.h"
#include "board_agent_isolation.h"
#include "board_agent_request.h"

/* The run as the agent holds it: its init and its ends of the streams. */
struct run {
	const struct run_group *group;
	pid_t init;
	bool terminal;
	int input; /* to the program's standard input, or the terminal */
	int output; /* from its standard output, or the terminal */
	int errors; /* from its standard error */
	int status; /* from the run's init: how the program ended */
	struct buffer pending_input;
	bool input_ended;
	size_t untold; /* input the program took, not yet told to board-vm */
	long long alive_at; /* when the agent last said it is alive, in ms */
	long long power_at; /* when board-vm said the power goes, in ms */
	char ended[64]; /* the status, once known */
};

/* What the run's init tells the agent on run->status. */
enum init_said {
	INIT_NOT_STARTED = 'e', /* the value is the errno */
	INIT_ENDED = 's', /* the value is the program's wait status */
};

struct init_word {
	char kind; /* an init_said */
	int value;
};

/*
 * Starts the run: its init, in a new PID namespace unless runs are groups,
 * and the program under it. The init holds nothing of the agent's: it closes
 * the channel. Returns 0 or -errno.
 */
int run_start(struct run *run, const struct request *request,
	      const struct agent_channel *channel,
	      const struct run_group *group);

/* Ends every process of the run. */
void run_kill(struct run *run);

/* Frees what the run holds once it has been reported. */
void run_release(struct run *run);

#endif /* BOARD_AGENT_RUN_H */
