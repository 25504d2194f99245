// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* A run's start, its init and its program, and its end. */
#define _GNU_SOURCE
#include "board_agent_run.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#define USER_ID 1000
#define SHELL "/bin/sh"

/* A stream's pipe: the program reads its input, and writes the others. */
enum pipe_end { PIPE_READ, PIPE_WRITE };

static enum pipe_end program_end(int stream)
{
	return stream == STDIN_FILENO ? PIPE_READ : PIPE_WRITE;
}

static enum pipe_end agent_end(int stream)
{
	return stream == STDIN_FILENO ? PIPE_WRITE : PIPE_READ;
}

/* The program's standard streams, as the request asks for them. */
static void set_streams(const struct request *request, int terminal,
			int pipes[RUN_STREAMS][2])
{
	int full;
	int i;

	if (request->streams[STDIN_FILENO] == STREAM_TERMINAL) {
		int slave = open(ptsname(terminal), O_RDWR);

		if (slave < 0)
			_exit(126);
		ioctl(slave, TIOCSCTTY, 0);
		for (i = 0; i < RUN_STREAMS; i++)
			dup2(slave, i);
		return;
	}
	for (i = 0; i < RUN_STREAMS; i++) {
		switch (request->streams[i]) {
		case STREAM_CLOSED:
			close(i);
			break;
		case STREAM_FULL:
			full = open("/dev/full", O_WRONLY);
			dup2(full, i);
			close(full);
			break;
		case STREAM_SAME:
			dup2(pipes[STDOUT_FILENO][PIPE_WRITE], i);
			break;
		default:
			dup2(pipes[i][program_end(i)], i);
			break;
		}
	}
}

/* Becomes the run's program; returns only where it could not be run. */
static void run_program(const struct request *request, int terminal,
			int pipes[RUN_STREAMS][2])
{
	static char *const shell_terminal[] = { SHELL, "-l", NULL };
	static char *const shell_script[] = { SHELL, "-s", NULL };
	const char *home = request->user ? "/home/user" : "/root";
	const char *name = request->user ? "user" : "root";
	char **argv = calloc(request->word_count + 1, sizeof(*argv));
	char *word = request->words.data;
	int i;

	if (!argv)
		_exit(126);
	for (i = 0; i < request->word_count; i++) {
		argv[i] = word;
		word += strlen(word) + 1;
	}
	setsid();
	set_streams(request, terminal, pipes);
	if (request->user &&
	    (setgroups(0, NULL) || setgid(USER_ID) || setuid(USER_ID)))
		_exit(126);
	/* the agent's own dispositions are not the program's */
	signal(SIGPIPE, SIG_DFL);
	clearenv();
	setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
	setenv("HOME", home, 1);
	setenv("SHELL", SHELL, 1);
	setenv("USER", name, 1);
	setenv("LOGNAME", name, 1);
	setenv("TERM", request->term.length ? request->term.data : "dumb", 1);
	if (chdir(home) && chdir("/"))
		_exit(126);
	if (request->word_count)
		execvp(argv[0], argv);
	else if (request->streams[STDIN_FILENO] == STREAM_TERMINAL)
		execv(shell_terminal[0], shell_terminal);
	else
		execv(shell_script[0], shell_script);
}

static void tell(int told, char kind, int value)
{
	struct init_word said = { kind, value };

	/* nothing is left to do where the agent is gone */
	if (write(told, &said, sizeof(said)) < 0)
		_exit(1);
}

/*
 * The run's init: PID 1 of the run's namespace, or the first process of the
 * run's group. It starts the program, reaps what the run leaves behind, and
 * tells the agent how the program ended, then ends.
 */
static void run_init(const struct request *request,
		     const struct run_group *group, int terminal,
		     int pipes[RUN_STREAMS][2], int told)
{
	struct init_word said;
	int exec_error[2];
	pid_t program;
	int status = 0;
	int error;
	int i;

	/* a run that would not be held whole, or kept apart, does not start */
	error = run_group_used(group) ? run_group_join(group) :
					run_files_make();
	if (error) {
		tell(told, INIT_NOT_STARTED, -error);
		_exit(0);
	}
	if (pipe2(exec_error, O_CLOEXEC))
		_exit(1);
	program = fork();
	if (program == 0) {
		close(exec_error[0]);
		run_program(request, terminal, pipes);
		tell(exec_error[1], INIT_NOT_STARTED, errno);
		_exit(127);
	}
	close(exec_error[1]);
	for (i = 0; i < RUN_STREAMS; i++) {
		if (pipes[i][PIPE_READ] >= 0)
			close(pipes[i][PIPE_READ]);
		if (pipes[i][PIPE_WRITE] >= 0)
			close(pipes[i][PIPE_WRITE]);
	}
	if (terminal >= 0)
		close(terminal);
	if (read(exec_error[0], &said, sizeof(said)) == sizeof(said)) {
		tell(told, said.kind, said.value);
		_exit(0);
	}
	for (;;) {
		pid_t ended = waitpid(-1, &status, 0);

		if (ended < 0 && errno == EINTR)
			continue;
		if (ended < 0 || ended == program)
			break;
	}
	tell(told, INIT_ENDED, status);
	_exit(0);
}

/* A terminal of the board's, its master end; returns it or -errno. */
static int open_terminal(const struct winsize *window)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);

	if (master < 0)
		return -errno;
	if (grantpt(master) || unlockpt(master)) {
		int error = -errno;

		close(master);
		return error;
	}
	if (window->ws_row && window->ws_col)
		ioctl(master, TIOCSWINSZ, window);
	return master;
}

int run_start(struct run *run, const struct request *request,
	      const struct agent_channel *channel,
	      const struct run_group *group)
{
	int pipes[RUN_STREAMS][2] = { { -1, -1 }, { -1, -1 }, { -1, -1 } };
	unsigned long flags;
	int terminal = -1;
	int told[2];
	int i;

	memset(run, 0, sizeof(*run));
	run->group = group;
	run->input = -1;
	run->output = -1;
	run->errors = -1;
	run->status = -1;
	run->terminal = request->streams[STDIN_FILENO] == STREAM_TERMINAL;
	if (run->terminal) {
		terminal = open_terminal(&request->window);
		if (terminal < 0)
			return terminal;
	} else {
		for (i = 0; i < RUN_STREAMS; i++)
			if (request->streams[i] == STREAM_PIPE &&
			    pipe2(pipes[i], O_CLOEXEC))
				return -errno;
	}
	if (pipe2(told, O_CLOEXEC))
		return -errno;
	/*
	 * like fork(), but in a namespace the child is its PID 1, with mounts
	 * of its own for its files
	 */
	flags = SIGCHLD;
	if (!run_group_used(group))
		flags |= CLONE_NEWPID | CLONE_NEWNS;
	run->init = (pid_t)syscall(SYS_clone, flags, NULL, NULL, NULL, NULL);
	if (run->init < 0)
		return -errno;
	if (run->init == 0) {
		close(channel->fd);
		close(told[0]);
		run_init(request, group, terminal, pipes, told[1]);
	}
	close(told[1]);
	run->status = told[0];
	if (run->terminal) {
		run->input = terminal;
		run->output = dup(terminal);
		fcntl(run->output, F_SETFD, FD_CLOEXEC);
	} else {
		run->input = pipes[STDIN_FILENO][agent_end(STDIN_FILENO)];
		run->output = pipes[STDOUT_FILENO][agent_end(STDOUT_FILENO)];
		run->errors = pipes[STDERR_FILENO][agent_end(STDERR_FILENO)];
		for (i = 0; i < RUN_STREAMS; i++)
			if (pipes[i][program_end(i)] >= 0)
				close(pipes[i][program_end(i)]);
	}
	if (run->input >= 0)
		fcntl(run->input, F_SETFL, O_NONBLOCK);
	/*
	 * A page, not the default sixteen: what the pipe holds counts as taken,
	 * and a program that ends leaves it unread.
	 */
	if (!run->terminal && run->input >= 0)
		fcntl(run->input, F_SETPIPE_SZ, 4096);
	return 0;
}

void run_kill(struct run *run)
{
	if (run_group_used(run->group))
		run_group_kill(run->group);
	else
		kill(run->init, SIGKILL);
}

void run_release(struct run *run)
{
	buffer_free(&run->pending_input);
}
