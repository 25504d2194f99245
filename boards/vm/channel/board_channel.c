// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
#include "board_channel.h"

#include <stdio.h>
#include <string.h>

// Frames the channel's fields and reads them back. channel_head formats a head with a name from
// this table; channel_take gathers a head byte by byte, has read_head look its name up here, and
// then hands out the value in pieces. Whatever must outlast a call is kept in the reader, so the
// stream may be cut at any byte, and channel_reader_init must come before the first take.
const char *const channel_field_names[CHANNEL_FIELD_COUNT] = {
	[CHANNEL_CLOCK] = CHANNEL_NAME_CLOCK,
	[CHANNEL_ENTROPY] = CHANNEL_NAME_ENTROPY,
	[CHANNEL_STATE] = CHANNEL_NAME_STATE,
	[CHANNEL_REFUSE] = CHANNEL_NAME_REFUSE,
	[CHANNEL_RESULT] = CHANNEL_NAME_RESULT,
	[CHANNEL_REPLY] = CHANNEL_NAME_REPLY,
	[CHANNEL_STOP] = CHANNEL_NAME_STOP,
	[CHANNEL_USER] = CHANNEL_NAME_USER,
	[CHANNEL_DRIVER] = CHANNEL_NAME_DRIVER,
	[CHANNEL_STREAMS] = CHANNEL_NAME_STREAMS,
	[CHANNEL_WINDOW] = CHANNEL_NAME_WINDOW,
	[CHANNEL_TERM] = CHANNEL_NAME_TERM,
	[CHANNEL_TIME_LIMIT] = CHANNEL_NAME_TIME_LIMIT,
	[CHANNEL_ARG] = CHANNEL_NAME_ARG,
	[CHANNEL_RUN] = CHANNEL_NAME_RUN,
	[CHANNEL_INPUT] = CHANNEL_NAME_INPUT,
	[CHANNEL_RESIZE] = CHANNEL_NAME_RESIZE,
	[CHANNEL_POWER] = CHANNEL_NAME_POWER,
	[CHANNEL_READY] = CHANNEL_NAME_READY,
	[CHANNEL_ALIVE] = CHANNEL_NAME_ALIVE,
	[CHANNEL_TAKEN] = CHANNEL_NAME_TAKEN,
	[CHANNEL_OUTPUT] = CHANNEL_NAME_OUTPUT,
	[CHANNEL_ERRORS] = CHANNEL_NAME_ERRORS,
	[CHANNEL_REFUSED] = CHANNEL_NAME_REFUSED,
	[CHANNEL_STATUS] = CHANNEL_NAME_STATUS,
	[CHANNEL_STATE_AFTER] = CHANNEL_NAME_STATE_AFTER,
	[CHANNEL_LOG] = CHANNEL_NAME_LOG,
	[CHANNEL_LOG_DROPPED] = CHANNEL_NAME_LOG_DROPPED,
	[CHANNEL_STOPPED] = CHANNEL_NAME_STOPPED,
	[CHANNEL_ERROR] = CHANNEL_NAME_ERROR,
	[CHANNEL_END] = CHANNEL_NAME_END,
	[CHANNEL_QUIT] = CHANNEL_NAME_QUIT,
	[CHANNEL_PROCESSOR] = CHANNEL_NAME_PROCESSOR,
};

size_t channel_head(char *head, size_t size, enum channel_field field,
		    size_t length)
{
	// snprintf counts what the whole head needs, so the head is whole only where the result is
	// below `size`. "output" with 4096 bytes gives "output 4096\n", 12 bytes.
	int used = snprintf(head, size, "%s %zu\n", channel_field_names[field],
			    length);

	return used < 0 ? 0 : (size_t)used;
}

void channel_reader_init(struct channel_reader *reader)
{
	memset(reader, 0, sizeof(*reader));
}

/* Reads a whole head, "NAME LENGTH", into the reader's field and length. */
static bool read_head(struct channel_reader *reader)
{
	char *space = memchr(reader->head, ' ', reader->head_used);
	size_t name_length;
	size_t value = 0;
	size_t i;
	int field;

	// At least one byte must follow the space: "end 0" passes, while "end" and "end " are refused.
	if (!space || space + 1 == reader->head + reader->head_used)
		return false;
	name_length = (size_t)(space - reader->head);
	for (i = name_length + 1; i < reader->head_used; i++) {
		char c = reader->head[i];

		if (c < '0' || c > '9')
			return false;
		value = value * 10 + (size_t)(c - '0');
		// Tested after every digit, so the value is refused long before the multiplication could
		// overflow.
		if (value > CHANNEL_VALUE_MAX)
			return false;
	}
	// The lengths must match too, or "state" would be taken for the start of "state_after". The
	// head has no NUL of its own, hence memcmp.
	for (field = 0; field < CHANNEL_FIELD_COUNT; field++)
		if (strlen(channel_field_names[field]) == name_length &&
		    !memcmp(channel_field_names[field], reader->head,
			    name_length)) {
			reader->field = field;
			reader->left = value;
			return true;
		}
	return false;
}

size_t channel_take(struct channel_reader *reader, const char *data,
		    size_t length, struct channel_event *event)
{
	size_t taken = 0;

	event->kind = CHANNEL_MORE;
	event->piece = NULL;
	event->length = 0;
	while (!reader->in_value) {
		char c;

		if (taken == length)
			return taken;
		c = data[taken++];
		if (c != '\n') {
			/* a head is CHANNEL_HEAD_MAX bytes at most, with its newline */
			if (reader->head_used == sizeof(reader->head) - 1) {
				event->kind = CHANNEL_BAD;
				return taken;
			}
			reader->head[reader->head_used++] = c;
			continue;
		}
		if (!read_head(reader)) {
			event->kind = CHANNEL_BAD;
			return taken;
		}
		reader->head_used = 0;
		reader->in_value = true;
	}
	event->field = reader->field;
	// Nothing is left either for an empty value or after the last piece. A value of 5 bytes fed
	// whole thus gives a piece of 5, and the next call gives its end without taking a byte.
	if (reader->left == 0) {
		reader->in_value = false;
		event->kind = CHANNEL_FIELD_END;
		return taken;
	}
	if (taken == length)
		return taken;
	event->kind = CHANNEL_PIECE;
	// The piece points into the caller's bytes and lasts only as long as they do.
	event->piece = data + taken;
	event->length = length - taken < reader->left ? length - taken :
							reader->left;
	reader->left -= event->length;
	return taken + event->length;
}
