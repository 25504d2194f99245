// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* The agent's growing runs of bytes. */
#include "board_agent_buffer.h"

#include <stdlib.h>
#include <string.h>

// Keeps bytes in one block that grows by doubling, with a NUL after them that `length` does not
// count. Appending 5000 bytes to an empty buffer takes 8192, as 4096 is too small.
void buffer_append(struct buffer *buffer, const void *data, size_t length)
{
	if (buffer->length + length + 1 > buffer->size) {
		size_t size = buffer->size ? buffer->size : AGENT_CHUNK;

		while (buffer->length + length + 1 > size)
			size *= 2;
		buffer->data = realloc(buffer->data, size);
		if (!buffer->data)
			abort();
		buffer->size = size;
	}
	memcpy(buffer->data + buffer->length, data, length);
	buffer->length += length;
	buffer->data[buffer->length] = '\0';
}

void buffer_clear(struct buffer *buffer)
{
	buffer->length = 0;
	// Appending nothing still allocates, so even an all-zero buffer gets a valid empty string.
	buffer_append(buffer, "", 0);
}

void buffer_drop_front(struct buffer *buffer, size_t length)
{
	// The NUL moves too; `length` must not exceed what the buffer holds.
	memmove(buffer->data, buffer->data + length,
		buffer->length - length + 1);
	buffer->length -= length;
}

void buffer_free(struct buffer *buffer)
{
	free(buffer->data);
	memset(buffer, 0, sizeof(*buffer));
}
