/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* What board-vm asks of a run, as the agent reads it from the channel. */
#ifndef BOARD_AGENT_REQUEST_H
#define BOARD_AGENT_REQUEST_H

#include <assert.h>
#include <stdbool.h>
#include <sys/ioctl.h>

#include "board_agent_buffer.h"
#include "board_agent_channel.h"

/* The standard streams, indexed by their descriptors. */
#define RUN_STREAMS 3

enum stream_kind {
	STREAM_PIPE,
	STREAM_CLOSED,
	STREAM_FULL,
	STREAM_SAME,
	STREAM_TERMINAL
};

/*
 * The driver's controls that a request may set, in the order of their
 * fields, from CHANNEL_STATE to CHANNEL_STOP.
 */
enum request_control {
	REQUEST_STATE,
	REQUEST_REFUSE,
	REQUEST_RESULT,
	REQUEST_REPLY,
	REQUEST_STOP,
	REQUEST_CONTROLS
};

#define REQUEST_FIRST_CONTROL CHANNEL_STATE
static_assert(CHANNEL_STOP - REQUEST_FIRST_CONTROL + 1 == REQUEST_CONTROLS,
	      "a control's field is its control's index after CHANNEL_STATE");

struct request {
	struct buffer controls[REQUEST_CONTROLS];
	struct buffer term;
	struct buffer words; /* the command line, each word NUL-ended */
	int word_count;
	bool user;
	bool without_driver;
	enum stream_kind streams[RUN_STREAMS];
	struct winsize window;
	unsigned int time_limit;
	/* the fields the request holds */
	bool given[CHANNEL_FIELD_COUNT];
};

/*
 * Reads a request up to its "run"; the clock it brings is set at once.
 * Returns 0, or the channel's -errno when it is lost.
 */
int request_read(struct agent_channel *channel, struct request *request);

#endif /* BOARD_AGENT_REQUEST_H */
