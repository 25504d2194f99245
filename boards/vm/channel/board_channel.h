/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The emulated board's channel: what board-vm and the board's agent say to
 * each other over the board's second serial port, and what a board-vm server
 * and its clients say over a socket, in the same words.
 *
 * A message is a run of fields, each "NAME LENGTH\n" and LENGTH bytes of
 * value. A client sends a run's request, ended by "run"; while the run goes
 * on it sends its standard input and its terminal's size; the board answers
 * with the run's output as it comes and, once the run has ended, its report,
 * ended by "end".
 *
 * While a run goes on, the agent says now and then that it is alive, so that
 * a board that stopped answering is told from a run that is silent; and it
 * takes the run's standard input only as the program takes it: board-vm
 * sends no more than CHANNEL_INPUT_WINDOW bytes beyond what the agent said
 * it has "taken".
 *
 * A request may leave out the clock and the driver's controls (state, rules,
 * stop mode): the board keeps them as they are. The Debian board is booted
 * with them on its kernel's command line, so that its boot's units see them,
 * and keeps its own clock.
 */
#ifndef BOARD_CHANNEL_H
#define BOARD_CHANNEL_H

#include <stdbool.h>
#include <stddef.h>

#include "board_channel_words.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The fields, in the order a run uses them. */
enum channel_field {
	/* the request of a run, to the board */
	CHANNEL_CLOCK, /* "SECONDS NANOSECONDS OFFSET": this machine's clock */
	/*
	 * random bytes for the kernel's pool, which is reseeded with them: a
	 * resumed board's pool is otherwise the same on every resume
	 */
	CHANNEL_ENTROPY,
	CHANNEL_STATE, /* the board's state, as the driver's state control takes it */
	CHANNEL_REFUSE, /* the driver's rules, as its controls take them */
	CHANNEL_RESULT,
	CHANNEL_REPLY,
	CHANNEL_STOP, /* "halt" or "return" */
	CHANNEL_USER, /* yes: the run is the unprivileged user's */
	CHANNEL_DRIVER, /* off: the run goes without the egiga0 driver */
	CHANNEL_STREAMS, /* "IN OUT ERR", each a CHANNEL_STREAM_ word */
	CHANNEL_WINDOW, /* "ROWS COLUMNS" of the terminal */
	CHANNEL_TERM, /* the terminal's type, for TERM */
	CHANNEL_TIME_LIMIT, /* seconds the run may take; none: no limit */
	CHANNEL_ARG, /* a word of the command line; none: the shell */
	CHANNEL_RUN, /* the request is whole: the run starts */
	/* while the run goes on, to the board */
	CHANNEL_INPUT, /* standard input; an empty value is its end */
	CHANNEL_RESIZE, /* "ROWS COLUMNS": the terminal's new size */
	CHANNEL_POWER, /* the board's power is going: end the run and report */
	/* from the board */
	CHANNEL_READY, /* the agent is up */
	/*
	 * while the run goes on: the agent is alive; stopping when the
	 * system ends it for a shutdown, after which the power goes
	 */
	CHANNEL_ALIVE,
	CHANNEL_TAKEN, /* "N": the program took N more bytes of its input */
	CHANNEL_OUTPUT, /* standard output (and standard error where merged) */
	CHANNEL_ERRORS, /* standard error */
	CHANNEL_REFUSED, /* "WHAT: ERRNO": the driver refused a control */
	/*
	 * how the run ended: "exit N", "signal N", "cannot-run ERRNO" (the
	 * program did not start), "time-limit SECONDS" or "power" (ended
	 * when the board's power went), in the CHANNEL_STATUS_ words
	 */
	CHANNEL_STATUS,
	CHANNEL_STATE_AFTER, /* the board's state after the run */
	CHANNEL_LOG, /* the driver's request log of the run */
	CHANNEL_LOG_DROPPED, /* lines the log had no room for */
	CHANNEL_STOPPED, /* yes: the board stopped during the run */
	CHANNEL_ERROR, /* what went wrong outside the board */
	CHANNEL_END, /* the report is whole */
	/* a client to a server */
	CHANNEL_QUIT, /* the server ends, with its board */
	/*
	 * from the egiga0 driver on the power controller's port, the board's
	 * third serial port: the processor halts or restarts without a stop,
	 * CHANNEL_PROCESSOR_HALT or _RESTART. A stop is what the board holds as its power
	 * goes, state_after, log and log_dropped as the driver's controls read,
	 * ended by stopped. One notice is all the port carries.
	 */
	CHANNEL_PROCESSOR,
	CHANNEL_FIELD_COUNT
};

extern const char *const channel_field_names[CHANNEL_FIELD_COUNT];

/* How long each side waits for the other, in one place. */
/* The most bytes of CHANNEL_ENTROPY that the board takes. */
#define CHANNEL_ENTROPY_MAX 64

enum channel_timeout {
	/* from qemu's start to the agent's "ready" */
	CHANNEL_BOOT_SECONDS = 120,
	/* the same for the Debian board, which systemd boots */
	CHANNEL_DEBIAN_BOOT_SECONDS = 300,
	/* a client's whole request, once it is connected */
	CHANNEL_REQUEST_SECONDS = 5,
	/*
	 * after the driver's stop notice, the longest silence of the board
	 * before the power goes without the run's report
	 */
	CHANNEL_POWER_GRACE_MS = 2000,
	/* the report of a run that has ended, or of a control refused */
	CHANNEL_REPORT_SECONDS = 60,
	/* a server without clients ends, with its board */
	CHANNEL_IDLE_SECONDS = 600,
	/* how often the agent says it is alive while a run goes on */
	CHANNEL_ALIVE_MS = 1000,
	/*
	 * the longest silence of the agent during a run before board-vm takes
	 * the board for one that stopped answering and cuts its power
	 */
	CHANNEL_SILENCE_SECONDS = 15,
	/* after a run's time limit, the longest wait for the board's report */
	CHANNEL_TIME_LIMIT_GRACE_SECONDS = 5,
	/* after the agent says it is stopping, the longest wait for the power */
	CHANNEL_SHUTDOWN_SECONDS = 120,
};

/* The longest field head, "NAME LENGTH\n", and the longest value. */
#define CHANNEL_HEAD_MAX 40u
#define CHANNEL_VALUE_MAX (4u << 20)
/*
 * The most bytes of one notice on the power controller's port: room for the
 * driver's whole log (BOARD_LOG_MAX), the state and the heads.
 */
#define CHANNEL_NOTICE_MAX (320u << 10)
/*
 * The most a request or a report holds, each field counted as its value and
 * the room of a head (CHANNEL_HEAD_MAX), so that many small fields are
 * bounded too.
 */
#define CHANNEL_MESSAGE_MAX (8u << 20)
/* The most standard input sent to the board beyond what it has taken. */
#define CHANNEL_INPUT_WINDOW (4u << 10)

/* Writes a field's head into `head`; returns its length. */
size_t channel_head(char *head, size_t size, enum channel_field field,
		    size_t length);

/* A reader of fields from a stream of bytes, fed as they come. */
struct channel_reader {
	char head[CHANNEL_HEAD_MAX];
	size_t head_used;
	bool in_value;
	enum channel_field field;
	size_t left; /* of the value */
};

enum channel_event_kind {
	CHANNEL_MORE, /* all bytes taken: feed more */
	CHANNEL_PIECE, /* a piece of the field's value */
	CHANNEL_FIELD_END, /* the field's value is whole */
	CHANNEL_BAD, /* not a field of the channel: the stream is lost */
};

struct channel_event {
	enum channel_event_kind kind;
	enum channel_field field;
	const char *piece;
	size_t length;
};

void channel_reader_init(struct channel_reader *reader);

/*
 * Takes bytes from `data` until something happens; returns how many it took.
 * Called again with the rest until it returns CHANNEL_MORE.
 */
size_t channel_take(struct channel_reader *reader, const char *data,
		    size_t length, struct channel_event *event);

#ifdef __cplusplus
}
#endif

#endif /* BOARD_CHANNEL_H */
