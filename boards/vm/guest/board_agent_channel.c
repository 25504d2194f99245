// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* The agent's end of the board's channel. */
#include "board_agent_channel.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

// Sends fields to the port and puts the fields that come from it together. agent_channel_next
// feeds `pending` to the field reader, gathers the pieces in `value`, and reads the port only when
// `pending` is used up. The caller clears `value` between fields, or the next one would be
// appended to it.
int agent_channel_open(struct agent_channel *channel, const char *path)
{
	memset(channel, 0, sizeof(*channel));
	channel->fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (channel->fd < 0)
		return -errno;
	channel_reader_init(&channel->reader);
	// A field with an empty value brings no piece, so this is what makes value.data a string even
	// then.
	buffer_clear(&channel->value);
	return 0;
}

static void write_all(int fd, const void *data, size_t length)
{
	const char *at = data;

	while (length > 0) {
		ssize_t put = write(fd, at, length);

		if (put < 0 && errno == EINTR)
			continue;
		/* board-vm is gone: nothing is left to serve */
		if (put <= 0)
			_exit(1);
		at += put;
		length -= (size_t)put;
	}
}

void agent_channel_send(struct agent_channel *channel, enum channel_field field,
			const void *data, size_t length)
{
	char head[CHANNEL_HEAD_MAX];

	// The head's length comes from channel_head, so its buffer must hold the longest head.
	write_all(channel->fd, head,
		  channel_head(head, sizeof(head), field, length));
	write_all(channel->fd, data, length);
}

void agent_channel_send_text(struct agent_channel *channel,
			     enum channel_field field, const char *text)
{
	agent_channel_send(channel, field, text, strlen(text));
}

/* Whether the channel has bytes waiting. */
static bool waiting(const struct agent_channel *channel)
{
	struct pollfd ready = { channel->fd, POLLIN, 0 };

	return poll(&ready, 1, 0) > 0;
}

int agent_channel_next(struct agent_channel *channel, unsigned int *reads,
		       enum channel_field *field)
{
	struct channel_event event;
	size_t left;
	ssize_t got;

	for (;;) {
		left = channel->pending_end - channel->pending_start;
		channel->pending_start +=
			channel_take(&channel->reader,
				     channel->pending + channel->pending_start,
				     left, &event);
		if (event.kind == CHANNEL_BAD)
			return -EPROTO;
		if (event.kind == CHANNEL_PIECE) {
			buffer_append(&channel->value, event.piece,
				      event.length);
			continue;
		}
		// Bytes after this field stay in `pending`, and the next call starts with them before it
		// touches the port.
		if (event.kind == CHANNEL_FIELD_END) {
			*field = event.field;
			return 0;
		}
		// The reader wants more here. After -EAGAIN a half-read field stays in the reader and in
		// `value`, and a later call goes on with it, so `value` must not be cleared in between.
		if (reads) {
			if (!*reads || !waiting(channel))
				return -EAGAIN;
			--*reads;
		}
		got = read(channel->fd, channel->pending,
			   sizeof(channel->pending));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return -EPIPE;
		channel->pending_start = 0;
		channel->pending_end = (size_t)got;
	}
}
