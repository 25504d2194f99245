// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The emulated board's agent: serves the runs that board-vm sends over the
 * board's second serial port (the channel, board_channel.h), which the
 * board_ports module keeps for it as /dev/board-channel. For each run it
 * sets the egiga0 driver's controls, starts the program (a tool, or the
 * shell) kept apart (board_agent_isolation.h), passes its standard streams
 * through as they come, and once it has ended sends its status, the
 * driver's request log and the board's state.
 *
 * A control that a request leaves out is left as the driver has it: a board
 * booted with the run's state and rules on its kernel's command line keeps
 * them, and the log of what its boot asked. On a system that systemd runs, a
 * run that the system's shutdown ended is not reported: the board's power
 * goes next.
 *
 * usage: board-agent CHANNEL [MODULE]
 *   CHANNEL the channel's device, /dev/board-channel
 *   MODULE  the egiga0 driver's file, for runs without the driver
 *           (default: /lib/modules/egiga0_board.ko)
 */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "board_agent_alive.h"
#include "board_agent_channel.h"
#include "board_agent_controls.h"
#include "board_agent_follow.h"
#include "board_agent_isolation.h"
#include "board_agent_request.h"
#include "board_agent_run.h"

struct agent {
	struct agent_channel channel;
	struct request request;
	struct run_group group;
	const char *module_path;
};

/* The run does not go: board-vm is told why, and the report ends. */
static void refuse_run(struct agent_channel *channel, const char *what,
		       int error)
{
	char text[256];

	snprintf(text, sizeof(text), "%s: %s", what, strerror(-error));
	agent_channel_send_text(channel, CHANNEL_REFUSED, text);
	agent_channel_send_text(channel, CHANNEL_END, "");
}

/* Sends a control's text as the report's field. */
static void report_control(struct agent_channel *channel,
			   enum channel_field field, const char *control,
			   struct buffer *text)
{
	/* a control that cannot be read is reported empty */
	control_read(control, text);
	agent_channel_send(channel, field, text->data, text->length);
}

/* The report of a run that has ended: how, and what the driver holds. */
static void report(struct agent_channel *channel, const struct run *run)
{
	struct buffer text = { 0 };

	agent_channel_send_text(channel, CHANNEL_STATUS, run->ended);
	report_control(channel, CHANNEL_STATE_AFTER, CONTROL_STATE, &text);
	report_control(channel, CHANNEL_LOG, CONTROL_LOG, &text);
	report_control(channel, CHANNEL_LOG_DROPPED, CONTROL_LOG_DROPPED,
		       &text);
	agent_channel_send_text(channel, CHANNEL_END, "");
	buffer_free(&text);
}

/* Serves the run that agent->request holds, with the driver or without. */
static void serve(struct agent *agent)
{
	struct agent_channel *channel = &agent->channel;
	struct request *request = &agent->request;
	struct buffer kept = { 0 };
	const char *refused;
	struct run run;
	int error;

	error = controls_set(request, &refused);
	if (error) {
		refuse_run(channel, refused, error);
		return;
	}
	/* Without the driver the board keeps the state it had. */
	control_read(CONTROL_STATE, &kept);
	if (request->without_driver) {
		error = driver_unload();
		if (error) {
			refuse_run(channel, "unloading the driver", error);
			goto out;
		}
	}
	error = run_start(&run, request, channel, &agent->group);
	if (error) {
		refuse_run(channel, "starting the run", error);
		goto out_run;
	}
	run_follow(&run, channel, request->time_limit);
	/*
	 * A shutdown ended the run, or the run asked for one: the system stops
	 * the agent too, and the stop at its end cuts the power.
	 */
	if (system_stopping() || termination_asked())
		say_stopping(channel);
	if (request->without_driver) {
		error = driver_load(agent->module_path);
		if (!error)
			error = control_write(CONTROL_STATE, kept.data,
					      kept.length);
		if (error) {
			refuse_run(channel, "loading the driver again", error);
			hold_termination(false);
			goto out_run;
		}
	}
	report(channel, &run);
	hold_termination(false);
out_run:
	run_release(&run);
out:
	buffer_free(&kept);
}

int main(int argc, char **argv)
{
	struct agent agent = { .module_path = DRIVER_MODULE_PATH };
	int error;

	if (argc != 2 && argc != 3) {
		fprintf(stderr, "usage: board-agent CHANNEL [MODULE]\n");
		return 2;
	}
	if (argc == 3)
		agent.module_path = argv[2];
	error = agent_channel_open(&agent.channel, argv[1]);
	if (error) {
		fprintf(stderr, "board-agent: cannot open the channel: %s\n",
			strerror(-error));
		return 1;
	}
	error = agent_keep_to_itself(argv[1]);
	if (error) {
		fprintf(stderr,
			"board-agent: cannot keep the channel to itself: %s\n",
			strerror(-error));
		return 1;
	}
	/* the programs of a run must not take the agent's end of a pipe */
	signal(SIGPIPE, SIG_IGN);
	run_group_find(&agent.group);
	agent_channel_send_text(&agent.channel, CHANNEL_READY, "");
	while (!request_read(&agent.channel, &agent.request))
		serve(&agent);
	/* board-vm has gone, and with it the board: wait for the power */
	for (;;)
		pause();
}
