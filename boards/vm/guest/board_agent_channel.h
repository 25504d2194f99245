/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The agent's end of the channel (board_channel.h): the board's second
 * serial port, read through a field reader.
 */
#ifndef BOARD_AGENT_CHANNEL_H
#define BOARD_AGENT_CHANNEL_H

#include <stddef.h>

#include "board_agent_buffer.h"
#include "board_channel.h"

struct agent_channel {
	int fd;
	struct channel_reader reader;
	/* the value of the field last read, until the caller clears it */
	struct buffer value;
	/* what was read from the port and the reader has not yet taken */
	char pending[AGENT_CHUNK];
	size_t pending_start;
	size_t pending_end;
};

/* Opens the channel's device; returns 0 or -errno. */
int agent_channel_open(struct agent_channel *channel, const char *path);

/*
 * Sends a field. Where board-vm is gone there is nothing left to serve: the
 * agent ends.
 */
void agent_channel_send(struct agent_channel *channel, enum channel_field field,
			const void *data, size_t length);
void agent_channel_send_text(struct agent_channel *channel,
			     enum channel_field field, const char *text);

/*
 * Reads the channel until a field is whole, its value in channel->value.
 * With `reads` NULL it waits for the channel; else it reads the channel only
 * what is waiting, and only while *reads is above zero, one less each time,
 * and returns -EAGAIN when it may read no more. Returns 0, or -EPROTO or
 * -EPIPE when the channel is lost.
 */
int agent_channel_next(struct agent_channel *channel, unsigned int *reads,
		       enum channel_field *field);

#endif /* BOARD_AGENT_CHANNEL_H */
