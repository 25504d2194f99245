/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The words of the emulated board's channel (board_channel.h): the names of
 * its fields, and the words of the values that each side reads. Macros alone,
 * so that the board's kernel, whose egiga0 driver tells the power controller
 * in these words, includes it as well as board-vm and the agent.
 */
#ifndef BOARD_CHANNEL_WORDS_H
#define BOARD_CHANNEL_WORDS_H

/* The fields' names, in the order of enum channel_field. */
#define CHANNEL_NAME_CLOCK "clock"
#define CHANNEL_NAME_ENTROPY "entropy"
#define CHANNEL_NAME_STATE "state"
#define CHANNEL_NAME_REFUSE "refuse"
#define CHANNEL_NAME_RESULT "result"
#define CHANNEL_NAME_REPLY "reply"
#define CHANNEL_NAME_STOP "stop"
#define CHANNEL_NAME_USER "user"
#define CHANNEL_NAME_DRIVER "driver"
#define CHANNEL_NAME_STREAMS "streams"
#define CHANNEL_NAME_WINDOW "window"
#define CHANNEL_NAME_TERM "term"
#define CHANNEL_NAME_TIME_LIMIT "time_limit"
#define CHANNEL_NAME_ARG "arg"
#define CHANNEL_NAME_RUN "run"
#define CHANNEL_NAME_INPUT "input"
#define CHANNEL_NAME_RESIZE "resize"
#define CHANNEL_NAME_POWER "power"
#define CHANNEL_NAME_READY "ready"
#define CHANNEL_NAME_ALIVE "alive"
#define CHANNEL_NAME_TAKEN "taken"
#define CHANNEL_NAME_OUTPUT "output"
#define CHANNEL_NAME_ERRORS "errors"
#define CHANNEL_NAME_REFUSED "refused"
#define CHANNEL_NAME_STATUS "status"
#define CHANNEL_NAME_STATE_AFTER "state_after"
#define CHANNEL_NAME_LOG "log"
#define CHANNEL_NAME_LOG_DROPPED "log_dropped"
#define CHANNEL_NAME_STOPPED "stopped"
#define CHANNEL_NAME_ERROR "error"
#define CHANNEL_NAME_END "end"
#define CHANNEL_NAME_QUIT "quit"
#define CHANNEL_NAME_PROCESSOR "processor"

/* A yes or a no: user (the run is the user's) and stopped. */
#define CHANNEL_YES "1"
#define CHANNEL_NO "0"

/* driver: the run goes with the egiga0 driver, or without it. */
#define CHANNEL_DRIVER_ON "on"
#define CHANNEL_DRIVER_OFF "off"

/* streams: how each of the run's standard streams reaches the program. */
#define CHANNEL_STREAM_PIPE "pipe" /* from or to board-vm's own */
#define CHANNEL_STREAM_CLOSED "closed"
#define CHANNEL_STREAM_FULL "full" /* /dev/full */
#define CHANNEL_STREAM_SAME "same" /* standard error into the output */
#define CHANNEL_STREAM_TERMINAL "terminal" /* a terminal of the board's */

/* alive: the system ends the run for a shutdown, after which the power goes. */
#define CHANNEL_ALIVE_STOPPING "stopping"

/*
 * status: how the run ended, a word and, but for the power's, a number after
 * a space: the exit status, the signal, the errno of a program that did not
 * start, or the seconds of the time limit that ended it.
 */
#define CHANNEL_STATUS_EXIT "exit"
#define CHANNEL_STATUS_SIGNAL "signal"
#define CHANNEL_STATUS_CANNOT_RUN "cannot-run"
#define CHANNEL_STATUS_TIME_LIMIT "time-limit"
#define CHANNEL_STATUS_POWER "power"

/* processor: the processor halts or restarts without a stop. */
#define CHANNEL_PROCESSOR_HALT "halt"
#define CHANNEL_PROCESSOR_RESTART "restart"

#endif /* BOARD_CHANNEL_WORDS_H */
