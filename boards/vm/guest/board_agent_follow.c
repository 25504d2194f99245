// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* A run followed to its end. */
#define _GNU_SOURCE
#include "board_agent_follow.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board_agent_alive.h"
#include "board_agent_array.h"

/* How long a run whose power goes may still say how its program ended. */
#define POWER_REPORT_MS 200
/* The longest wait in the loop while input waits, or a deadline runs. */
#define FOLLOW_STEP_MS 50

/* What the loop waits on. */
enum { READY_CHANNEL, READY_STATUS, READY_OUTPUT, READY_ERRORS, READY_FDS };

/*
 * Writes what standard input has waiting, as much as the program takes, and
 * tells board-vm what it took, so that it sends more: at once when nothing
 * waits, else once a good part of the window is free. What a program that
 * closed its input leaves is not told: board-vm sends it no more.
 */
static void feed_input(struct run *run, struct agent_channel *channel)
{
	char text[32];

	while (run->input >= 0 && run->pending_input.length > 0) {
		ssize_t put = write(run->input, run->pending_input.data,
				    run->pending_input.length);

		if (put < 0 && errno == EINTR)
			continue;
		if (put < 0 && errno == EAGAIN)
			break;
		if (put <= 0) {
			/* the program closed its input: what is left is lost */
			buffer_clear(&run->pending_input);
			break;
		}
		buffer_drop_front(&run->pending_input, (size_t)put);
		run->untold += (size_t)put;
	}
	if (run->untold && (!run->pending_input.length ||
			    run->untold >= CHANNEL_INPUT_WINDOW / 4)) {
		snprintf(text, sizeof(text), "%zu", run->untold);
		agent_channel_send_text(channel, CHANNEL_TAKEN, text);
		run->untold = 0;
	}
	/* A terminal's input has no end of its own: it stays open. */
	if (run->input_ended && !run->pending_input.length && run->input >= 0 &&
	    !run->terminal) {
		close(run->input);
		run->input = -1;
	}
}

/*
 * Passes on what a stream has; at its end, closes it and sets *fd to -1.
 * Returns whether it is still open.
 */
static bool pass_output(struct agent_channel *channel, int *fd,
			enum channel_field field)
{
	char chunk[AGENT_CHUNK];
	ssize_t got = read(*fd, chunk, sizeof(chunk));

	if (got < 0 && errno == EINTR)
		return true;
	/* a terminal whose every other end is closed reads as EIO */
	if (got <= 0) {
		close(*fd);
		*fd = -1;
		return false;
	}
	agent_channel_send(channel, field, chunk, (size_t)got);
	return true;
}

/*
 * Takes what board-vm sent, at most one read of it, so that the run's output
 * and end are seen while input keeps coming.
 */
static void take_from_board_vm(struct run *run, struct agent_channel *channel)
{
	unsigned int rows, columns;
	enum channel_field field;
	struct winsize window;
	unsigned int reads = 1;
	const char *value;
	size_t length;
	int error;

	for (;; buffer_clear(&channel->value)) {
		error = agent_channel_next(channel, &reads, &field);
		if (error == -EAGAIN)
			return;
		/* board-vm is gone: nothing is left to serve */
		if (error)
			_exit(1);
		value = channel->value.data;
		length = channel->value.length;
		/* board-vm keeps within the window: more is not the run's */
		if (field == CHANNEL_INPUT && length &&
		    run->pending_input.length + length <=
			    CHANNEL_INPUT_WINDOW) {
			buffer_append(&run->pending_input, value, length);
			feed_input(run, channel);
		} else if (field == CHANNEL_INPUT && !length) {
			run->input_ended = true;
			feed_input(run, channel);
		} else if (field == CHANNEL_RESIZE && run->terminal &&
			   run->input >= 0 &&
			   sscanf(value, "%u %u", &rows, &columns) == 2) {
			memset(&window, 0, sizeof(window));
			window.ws_row = rows;
			window.ws_col = columns;
			ioctl(run->input, TIOCSWINSZ, &window);
		} else if (field == CHANNEL_POWER && !run->power_at) {
			run->power_at = now_ms();
		}
	}
}

/* Ends the run before its program ends, with `status` as its status. */
static void end_early(struct run *run, const char *status)
{
	snprintf(run->ended, sizeof(run->ended), "%s", status);
	run_kill(run);
}

/* Reads the init's word: how the program ended, or that it did not start. */
static void read_init_word(struct run *run, struct agent_channel *channel)
{
	struct init_word said;
	ssize_t got = read(run->status, &said, sizeof(said));

	if (got == sizeof(said) && !run->ended[0]) {
		if (said.kind == INIT_NOT_STARTED)
			snprintf(run->ended, sizeof(run->ended), "%s %d",
				 CHANNEL_STATUS_CANNOT_RUN, said.value);
		else if (WIFSIGNALED(said.value))
			snprintf(run->ended, sizeof(run->ended), "%s %d",
				 CHANNEL_STATUS_SIGNAL, WTERMSIG(said.value));
		else
			snprintf(run->ended, sizeof(run->ended), "%s %d",
				 CHANNEL_STATUS_EXIT, WEXITSTATUS(said.value));
	}
	if (got > 0)
		return;
	close(run->status);
	run->status = -1;
	/* what the run's group still holds goes with it */
	if (run_group_used(run->group))
		run_kill(run);
	/* the namespace is gone: a terminal has no other end now */
	if (run->terminal && run->output >= 0)
		while (pass_output(channel, &run->output, CHANNEL_OUTPUT))
			;
}

void run_follow(struct run *run, struct agent_channel *channel,
		unsigned int time_limit)
{
	long long deadline = time_limit ? now_ms() + time_limit * 1000LL : 0;
	char timed_out[32];

	hold_termination(true);
	run->alive_at = 0;
	say_alive(channel, &run->alive_at);
	take_from_board_vm(run, channel);
	while (run->status >= 0 || run->output >= 0 || run->errors >= 0) {
		struct pollfd ready[READY_FDS] = {
			[READY_CHANNEL] = { channel->fd, POLLIN, 0 },
			[READY_STATUS] = { run->status, POLLIN, 0 },
			[READY_OUTPUT] = { run->output, POLLIN, 0 },
			[READY_ERRORS] = { run->errors, POLLIN, 0 },
		};
		long long wait = run->alive_at + CHANNEL_ALIVE_MS - now_ms();

		if (wait < 0)
			wait = 0;
		if ((run->input >= 0 && run->pending_input.length) ||
		    deadline || run->power_at)
			wait = wait > FOLLOW_STEP_MS ? FOLLOW_STEP_MS : wait;
		if (poll(ready, ARRAY_SIZE(ready), (int)wait) < 0 &&
		    errno != EINTR)
			break;
		say_alive(channel, &run->alive_at);
		if (deadline && now_ms() >= deadline && !run->ended[0]) {
			snprintf(timed_out, sizeof(timed_out), "%s %u",
				 CHANNEL_STATUS_TIME_LIMIT, time_limit);
			end_early(run, timed_out);
		}
		/*
		 * A program the stop ended says so at once; one that goes on (a
		 * shell, say) ends with the power.
		 */
		if (run->power_at && !run->ended[0] &&
		    now_ms() - run->power_at >= POWER_REPORT_MS)
			end_early(run, CHANNEL_STATUS_POWER);
		feed_input(run, channel);
		/* also what came with the request, read before the run began */
		take_from_board_vm(run, channel);
		if (ready[READY_OUTPUT].revents)
			pass_output(channel, &run->output, CHANNEL_OUTPUT);
		if (ready[READY_ERRORS].revents)
			pass_output(channel, &run->errors, CHANNEL_ERRORS);
		if (ready[READY_STATUS].revents)
			read_init_word(run, channel);
	}
	if (run->input >= 0)
		close(run->input);
	run->input = -1;
	while (waitpid(run->init, NULL, 0) < 0 && errno == EINTR)
		;
	/* the next run starts with an empty group: a kill takes a moment */
	if (run_group_used(run->group))
		run_group_wait_empty(run->group);
	if (!run->ended[0])
		snprintf(run->ended, sizeof(run->ended), "%s",
			 CHANNEL_STATUS_POWER);
	say_alive(channel, &run->alive_at);
}
