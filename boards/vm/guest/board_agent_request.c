// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* A run's request, read from the channel. */
#include "board_agent_request.h"

#include <fcntl.h>
#include <linux/random.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "board_agent_array.h"

/* "SECONDS NANOSECONDS OFFSET": board-vm's clock and its offset from UTC. */
static void set_clock(const char *text)
{
	struct timezone zone = { 0, 0 };
	long long seconds = 0;
	long nanoseconds = 0;
	struct timespec now;
	long offset = 0;

	if (sscanf(text, "%lld %ld %ld", &seconds, &nanoseconds, &offset) != 3)
		return;
	zone.tz_minuteswest = (int)(-offset / 60);
	settimeofday(NULL, &zone);
	now.tv_sec = (time_t)seconds;
	now.tv_nsec = nanoseconds;
	clock_settime(CLOCK_REALTIME, &now);
}

/*
 * board-vm's random bytes go into the kernel's pool, credited, and the
 * kernel's generator is reseeded from it at once: a board resumed from a
 * saved one would otherwise give what every other resume gives.
 */
static void add_entropy(const struct buffer *value)
{
	struct rand_pool_info *pool;
	int fd;

	if (!value->length || value->length > CHANNEL_ENTROPY_MAX)
		return;
	pool = malloc(sizeof(*pool) + value->length);
	if (!pool)
		return;
	pool->entropy_count = (int)(value->length * 8);
	pool->buf_size = (int)value->length;
	memcpy(pool->buf, value->data, value->length);
	fd = open("/dev/urandom", O_WRONLY | O_CLOEXEC);
	if (fd >= 0) {
		if (!ioctl(fd, RNDADDENTROPY, pool))
			ioctl(fd, RNDRESEEDCRNG);
		close(fd);
	}
	free(pool);
}

static const struct {
	const char *word;
	enum stream_kind kind;
} stream_words[] = {
	{ CHANNEL_STREAM_CLOSED, STREAM_CLOSED },
	{ CHANNEL_STREAM_FULL, STREAM_FULL },
	{ CHANNEL_STREAM_SAME, STREAM_SAME },
	{ CHANNEL_STREAM_TERMINAL, STREAM_TERMINAL },
};

/* A word that is none of the others is a pipe, as CHANNEL_STREAM_PIPE. */
static enum stream_kind stream_kind_of(const char *word)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(stream_words); i++)
		if (!strcmp(word, stream_words[i].word))
			return stream_words[i].kind;
	return STREAM_PIPE;
}

/* "IN OUT ERR": a request that is not three words keeps the pipes. */
static void take_streams(struct request *request, const char *text)
{
	char words[RUN_STREAMS][16] = { "", "", "" };
	int i;

	if (sscanf(text, "%15s %15s %15s", words[0], words[1], words[2]) !=
	    RUN_STREAMS)
		return;
	for (i = 0; i < RUN_STREAMS; i++)
		request->streams[i] = stream_kind_of(words[i]);
}

static void take_window(struct request *request, const char *text)
{
	unsigned int rows, columns;

	if (sscanf(text, "%u %u", &rows, &columns) == 2) {
		request->window.ws_row = rows;
		request->window.ws_col = columns;
	}
}

static void request_clear(struct request *request)
{
	int i;

	for (i = 0; i < REQUEST_CONTROLS; i++)
		buffer_clear(&request->controls[i]);
	buffer_clear(&request->term);
	buffer_clear(&request->words);
	request->word_count = 0;
	request->user = false;
	request->without_driver = false;
	for (i = 0; i < RUN_STREAMS; i++)
		request->streams[i] = STREAM_PIPE;
	memset(&request->window, 0, sizeof(request->window));
	request->time_limit = 0;
	memset(request->given, 0, sizeof(request->given));
}

/* Takes one field of the request; returns whether it was the last. */
static bool take_field(struct request *request, enum channel_field field,
		       const struct buffer *value)
{
	request->given[field] = true;
	switch (field) {
	case CHANNEL_CLOCK:
		set_clock(value->data);
		break;
	case CHANNEL_ENTROPY:
		add_entropy(value);
		break;
	case CHANNEL_STATE:
	case CHANNEL_REFUSE:
	case CHANNEL_RESULT:
	case CHANNEL_REPLY:
	case CHANNEL_STOP:
		buffer_append(&request->controls[field - REQUEST_FIRST_CONTROL],
			      value->data, value->length);
		break;
	case CHANNEL_USER:
		request->user = !strcmp(value->data, CHANNEL_YES);
		break;
	case CHANNEL_DRIVER:
		request->without_driver =
			!strcmp(value->data, CHANNEL_DRIVER_OFF);
		break;
	case CHANNEL_STREAMS:
		take_streams(request, value->data);
		break;
	case CHANNEL_WINDOW:
		take_window(request, value->data);
		break;
	case CHANNEL_TERM:
		buffer_append(&request->term, value->data, value->length);
		break;
	case CHANNEL_TIME_LIMIT:
		request->time_limit = strtoul(value->data, NULL, 10);
		break;
	case CHANNEL_ARG:
		buffer_append(&request->words, value->data,
			      strlen(value->data) + 1);
		request->word_count++;
		break;
	case CHANNEL_RUN:
		return true;
	default:
		break;
	}
	return false;
}

int request_read(struct agent_channel *channel, struct request *request)
{
	enum channel_field field;
	bool whole;
	int error;

	request_clear(request);
	do {
		error = agent_channel_next(channel, NULL, &field);
		if (error)
			return error;
		whole = take_field(request, field, &channel->value);
		buffer_clear(&channel->value);
	} while (!whole);
	return 0;
}
