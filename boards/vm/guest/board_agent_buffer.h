/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* The agent's growing runs of bytes, always NUL-terminated. */
#ifndef BOARD_AGENT_BUFFER_H
#define BOARD_AGENT_BUFFER_H

#include <stddef.h>

/* The bytes the agent reads and writes at once. */
#define AGENT_CHUNK 4096

/* An all-zero buffer is an empty one that holds no memory yet. */
struct buffer {
	char *data;
	size_t length;
	size_t size;
};

/* The agent has nothing to serve without memory: these abort without it. */
void buffer_append(struct buffer *buffer, const void *data, size_t length);
void buffer_clear(struct buffer *buffer);
void buffer_drop_front(struct buffer *buffer, size_t length);
void buffer_free(struct buffer *buffer);

#endif /* BOARD_AGENT_BUFFER_H */
