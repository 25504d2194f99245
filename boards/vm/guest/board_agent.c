// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The emulated board's agent: serves the runs that board-vm sends over the
 * board's second serial port (the channel, board_channel.h), which the
 * board_ports module keeps for it as /dev/board-channel. For each run it
 * sets the egiga0 driver's controls, starts the program (a tool, or the
 * shell) in a PID namespace of its own, passes its standard streams through
 * as they come, and once it has ended sends its status, the driver's request
 * log and the board's state. Nothing of a run outlives it: when the program
 * ends, the namespace ends with every process it holds. Where systemd runs
 * the board, a run is a control group of the agent's instead, since systemd
 * answers no program that cannot see its PID 1: the group is killed whole.
 *
 * A run is root (or the user) on its board, but cannot speak for the agent:
 * the channel opens once a boot, and its node goes once the agent has it;
 * neither the agent nor a run's init, which holds no channel, can be traced
 * or read by another process, and a run has no CAP_SYS_PTRACE to try. In a
 * PID namespace a run also has files of its own: an overlay over the board's
 * files and its /dev, and a /tmp of its own, which go with it, so that the
 * next run finds the board's files as they were at boot.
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
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "board_channel.h"

#define CONTROLS "/sys/kernel/debug/egiga0/"
#define MODULE_PATH "/lib/modules/egiga0_board.ko"
#define SYSTEMCTL "/bin/systemctl"
#define CGROUPS "/sys/fs/cgroup"
#define MODULE_NAME "egiga0_board"
#define USER_ID 1000
#define CHUNK 4096

/* A growing run of bytes, always NUL-terminated. */
struct buffer {
	char *data;
	size_t length;
	size_t size;
};

static void append(struct buffer *b, const void *data, size_t length)
{
	if (b->length + length + 1 > b->size) {
		size_t size = b->size ? b->size : CHUNK;

		while (b->length + length + 1 > size)
			size *= 2;
		b->data = realloc(b->data, size);
		if (!b->data)
			abort();
		b->size = size;
	}
	memcpy(b->data + b->length, data, length);
	b->length += length;
	b->data[b->length] = '\0';
}

static void clear(struct buffer *b)
{
	b->length = 0;
	append(b, "", 0);
}

static void drop_front(struct buffer *b, size_t length)
{
	memmove(b->data, b->data + length, b->length - length + 1);
	b->length -= length;
}

/* The channel: a serial port, read through a field reader. */
struct channel {
	int fd;
	struct channel_reader reader;
	struct buffer value;
};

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

static void send_field(struct channel *channel, enum channel_field field,
		       const void *data, size_t length)
{
	char head[CHANNEL_HEAD_MAX];

	write_all(channel->fd, head,
		  channel_head(head, sizeof(head), field, length));
	write_all(channel->fd, data, length);
}

static void send_text(struct channel *channel, enum channel_field field,
		      const char *text)
{
	send_field(channel, field, text, strlen(text));
}

/*
 * Feeds the reader from the channel until a field is whole; its value is in
 * channel->value until the caller clears it. Returns false when the channel
 * is lost. With `reads` set, it reads the channel only what is waiting and
 * only while *reads is above zero, one less each time: it returns true and
 * CHANNEL_FIELD_COUNT when it may read no more.
 */
static bool next_field(struct channel *channel, int *reads,
		       enum channel_field *field)
{
	static char pending[CHUNK];
	static size_t start, end;
	struct channel_event event;

	for (;;) {
		start += channel_take(&channel->reader, pending + start,
				      end - start, &event);
		if (event.kind == CHANNEL_BAD)
			return false;
		if (event.kind == CHANNEL_PIECE) {
			append(&channel->value, event.piece, event.length);
			continue;
		}
		if (event.kind == CHANNEL_FIELD_END) {
			*field = event.field;
			return true;
		}
		if (reads) {
			struct pollfd ready = { channel->fd, POLLIN, 0 };

			if (*reads <= 0 || poll(&ready, 1, 0) <= 0) {
				*field = CHANNEL_FIELD_COUNT;
				return true;
			}
			--*reads;
		}
		ssize_t got = read(channel->fd, pending, sizeof(pending));

		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return false;
		start = 0;
		end = (size_t)got;
	}
}

static int write_control(const char *name, const char *text, size_t length)
{
	char path[128];
	int error = 0;
	int fd;

	snprintf(path, sizeof(path), CONTROLS "%s", name);
	fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	if (write(fd, text, length) < 0)
		error = errno;
	close(fd);
	return error;
}

static void read_control(const char *name, struct buffer *text)
{
	char chunk[CHUNK];
	char path[128];
	ssize_t got;
	int fd;

	clear(text);
	snprintf(path, sizeof(path), CONTROLS "%s", name);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return;
	while ((got = read(fd, chunk, sizeof(chunk))) > 0)
		append(text, chunk, (size_t)got);
	close(fd);
}

static const char *module_path = MODULE_PATH;
/* the channel's descriptor, which a run's init closes */
static int agent_channel = -1;

static int load_driver(void)
{
	int fd = open(module_path, O_RDONLY | O_CLOEXEC);
	int result;

	if (fd < 0)
		return errno;
	result = (int)syscall(SYS_finit_module, fd, "", 0);
	close(fd);
	return result == 0 || errno == EEXIST ? 0 : errno;
}

static int unload_driver(void)
{
	if (syscall(SYS_delete_module, MODULE_NAME, O_NONBLOCK) == 0)
		return 0;
	return errno;
}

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

enum stream_kind {
	STREAM_PIPE,
	STREAM_CLOSED,
	STREAM_FULL,
	STREAM_SAME,
	STREAM_TERMINAL
};

static enum stream_kind stream_kind_of(const char *word)
{
	if (!strcmp(word, CHANNEL_STREAM_CLOSED))
		return STREAM_CLOSED;
	if (!strcmp(word, CHANNEL_STREAM_FULL))
		return STREAM_FULL;
	if (!strcmp(word, CHANNEL_STREAM_SAME))
		return STREAM_SAME;
	if (!strcmp(word, CHANNEL_STREAM_TERMINAL))
		return STREAM_TERMINAL;
	return STREAM_PIPE;
}

/* What a run asks for. */
struct request {
	struct buffer state;
	struct buffer rules[3]; /* refuse, result, reply */
	struct buffer stop;
	struct buffer term;
	struct buffer words; /* the command line, each word NUL-ended */
	int word_count;
	bool user;
	bool without_driver;
	enum stream_kind streams[3];
	struct winsize window;
	unsigned int time_limit;
	unsigned int given; /* a bit for each field the request holds */
};

static bool given(const struct request *request, enum channel_field field)
{
	return request->given & (1u << field);
}

static const char *const rule_controls[3] = { "refuse", "result", "reply" };

static void request_clear(struct request *request)
{
	int i;

	clear(&request->state);
	for (i = 0; i < 3; i++)
		clear(&request->rules[i]);
	clear(&request->stop);
	clear(&request->term);
	clear(&request->words);
	request->word_count = 0;
	request->user = false;
	request->without_driver = false;
	for (i = 0; i < 3; i++)
		request->streams[i] = STREAM_PIPE;
	memset(&request->window, 0, sizeof(request->window));
	request->time_limit = 0;
	request->given = 0;
}

static void take_streams(struct request *request, const char *text)
{
	char words[3][16] = { "", "", "" };
	int i;

	if (sscanf(text, "%15s %15s %15s", words[0], words[1], words[2]) != 3)
		return;
	for (i = 0; i < 3; i++)
		request->streams[i] = stream_kind_of(words[i]);
}

/* Reads a request up to its "run"; false when the channel is lost. */
static bool read_request(struct channel *channel, struct request *request)
{
	enum channel_field field;
	unsigned int rows, columns;
	const char *value;

	request_clear(request);
	for (;; clear(&channel->value)) {
		if (!next_field(channel, NULL, &field))
			return false;
		value = channel->value.data;
		request->given |= 1u << field;
		switch (field) {
		case CHANNEL_CLOCK:
			set_clock(value);
			break;
		case CHANNEL_STATE:
			append(&request->state, value, channel->value.length);
			break;
		case CHANNEL_REFUSE:
		case CHANNEL_RESULT:
		case CHANNEL_REPLY:
			append(&request->rules[field - CHANNEL_REFUSE], value,
			       channel->value.length);
			break;
		case CHANNEL_STOP:
			append(&request->stop, value, channel->value.length);
			break;
		case CHANNEL_USER:
			request->user = !strcmp(value, CHANNEL_YES);
			break;
		case CHANNEL_DRIVER:
			request->without_driver =
				!strcmp(value, CHANNEL_DRIVER_OFF);
			break;
		case CHANNEL_STREAMS:
			take_streams(request, value);
			break;
		case CHANNEL_WINDOW:
			if (sscanf(value, "%u %u", &rows, &columns) == 2) {
				request->window.ws_row = rows;
				request->window.ws_col = columns;
			}
			break;
		case CHANNEL_TERM:
			append(&request->term, value, channel->value.length);
			break;
		case CHANNEL_TIME_LIMIT:
			request->time_limit = strtoul(value, NULL, 10);
			break;
		case CHANNEL_ARG:
			append(&request->words, value, strlen(value) + 1);
			request->word_count++;
			break;
		case CHANNEL_RUN:
			clear(&channel->value);
			return true;
		default:
			break;
		}
	}
}

static int refuse_run(struct channel *channel, const char *what, int error)
{
	char text[256];

	snprintf(text, sizeof(text), "%s: %s", what, strerror(error));
	send_text(channel, CHANNEL_REFUSED, text);
	send_text(channel, CHANNEL_END, "");
	return -1;
}

/*
 * The driver takes the run's state and rules, each control in one write; a
 * run that brings the state starts a new log.
 */
static int set_controls(struct channel *channel, struct request *request)
{
	int error;
	int i;

	if (given(request, CHANNEL_STATE)) {
		error = write_control("state", request->state.data,
				      request->state.length);
		if (error)
			return refuse_run(channel, "the state", error);
	}
	for (i = 0; i < 3; i++) {
		if (!given(request, CHANNEL_REFUSE + i))
			continue;
		error = write_control(rule_controls[i], request->rules[i].data,
				      request->rules[i].length);
		if (error)
			return refuse_run(channel, rule_controls[i], error);
	}
	if (given(request, CHANNEL_STOP)) {
		error = write_control("stop", request->stop.data,
				      request->stop.length);
		if (error)
			return refuse_run(channel, "the stop mode", error);
	}
	if (given(request, CHANNEL_STATE))
		write_control("log", "", 0);
	return 0;
}

/* Whether systemd runs this system and is shutting it down. */
static bool system_stopping(void)
{
	char state[16] = "";
	ssize_t got = 0;
	int said[2];
	pid_t child;

	if (access("/run/systemd/system", F_OK) || pipe2(said, O_CLOEXEC))
		return false;
	child = fork();
	if (child == 0) {
		dup2(said[1], STDOUT_FILENO);
		execl(SYSTEMCTL, "systemctl", "is-system-running",
		      (char *)NULL);
		_exit(127);
	}
	close(said[1]);
	if (child > 0) {
		got = read(said[0], state, sizeof(state) - 1);
		while (waitpid(child, NULL, 0) < 0 && errno == EINTR)
			;
	}
	close(said[0]);
	return got > 0 && !strncmp(state, "stopping", strlen("stopping"));
}

/*
 * The control group that holds a run where systemd runs the board (the
 * agent's service delegates its group to it), or "" for a PID namespace.
 */
static char run_group[256];

static void find_run_group(void)
{
	char line[192];
	FILE *groups;

	if (access("/run/systemd/system", F_OK) ||
	    access(CGROUPS "/cgroup.controllers", F_OK))
		return;
	groups = fopen("/proc/self/cgroup", "re");
	if (!groups)
		return;
	/* cgroup v2 has one line: "0::/PATH" */
	if (fgets(line, sizeof(line), groups) && !strncmp(line, "0::/", 4)) {
		line[strcspn(line, "\n")] = '\0';
		snprintf(run_group, sizeof(run_group), CGROUPS "%s/run",
			 line + 3);
		if (mkdir(run_group, 0755) && errno != EEXIST)
			run_group[0] = '\0';
	}
	fclose(groups);
}

/* Writes a file of the run's group; false when it would not take it. */
static bool write_group(const char *file, const char *text)
{
	size_t length = strlen(text);
	char path[320];
	bool written;
	int fd;

	snprintf(path, sizeof(path), "%s/%s", run_group, file);
	fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	written = write(fd, text, length) == (ssize_t)length;
	close(fd);
	return written;
}

/* Whether the run's group has no process left. */
static bool group_empty(void)
{
	char path[320];
	char text[64] = "";
	ssize_t got = -1;
	int fd;

	snprintf(path, sizeof(path), "%s/cgroup.events", run_group);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd >= 0) {
		got = read(fd, text, sizeof(text) - 1);
		close(fd);
	}
	return got <= 0 || strstr(text, "populated 0");
}

/* The run's ends of its streams, as the agent holds them. */
struct run {
	pid_t init;
	bool terminal;
	int input; /* to the program's standard input, or the terminal */
	int output; /* from its standard output, or the terminal */
	int errors; /* from its standard error */
	int status; /* from the run's init: how the program ended */
	struct buffer pending_input;
	bool input_ended;
	size_t untold; /* input the program took, not yet told to board-vm */
	long long alive_at; /* when the agent last said it is alive, in ms */
	long long power_at; /* when board-vm said the power goes, in ms */
	char ended[64]; /* the status text, once known */
};

/* How long a run whose power goes may still say how its program ended. */
#define POWER_REPORT_MS 200

static long long now_ms(void)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

/* What the run's init tells the agent, a letter and a number. */
struct init_word {
	char kind; /* 'e': exec failed with errno; 's': wait status */
	int value;
};

static void run_program(struct request *request, int terminal, int pipes[3][2])
{
	static char *const shell_terminal[] = { "/bin/sh", "-l", NULL };
	static char *const shell_script[] = { "/bin/sh", "-s", NULL };
	const char *home = request->user ? "/home/user" : "/root";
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
	if (request->streams[0] == STREAM_TERMINAL) {
		int slave = open(ptsname(terminal), O_RDWR);

		if (slave < 0)
			_exit(126);
		ioctl(slave, TIOCSCTTY, 0);
		for (i = 0; i < 3; i++)
			dup2(slave, i);
	} else {
		for (i = 0; i < 3; i++) {
			enum stream_kind kind = request->streams[i];

			if (kind == STREAM_CLOSED) {
				close(i);
			} else if (kind == STREAM_FULL) {
				int full = open("/dev/full", O_WRONLY);

				dup2(full, i);
				close(full);
			} else if (kind == STREAM_SAME) {
				dup2(pipes[1][1], i);
			} else {
				dup2(pipes[i][i ? 1 : 0], i);
			}
		}
	}
	if (request->user &&
	    (setgroups(0, NULL) || setgid(USER_ID) || setuid(USER_ID)))
		_exit(126);
	/* the agent's own dispositions are not the program's */
	signal(SIGPIPE, SIG_DFL);
	clearenv();
	setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
	setenv("HOME", home, 1);
	setenv("SHELL", "/bin/sh", 1);
	setenv("USER", request->user ? "user" : "root", 1);
	setenv("LOGNAME", request->user ? "user" : "root", 1);
	setenv("TERM", request->term.length ? request->term.data : "dumb", 1);
	if (chdir(home) && chdir("/"))
		_exit(126);
	if (request->word_count)
		execvp(argv[0], argv);
	else if (request->streams[0] == STREAM_TERMINAL)
		execv(shell_terminal[0], shell_terminal);
	else
		execv(shell_script[0], shell_script);
}

/* The run's init is the first process of the run's group, and reaps its rest. */
static bool hold_in_group(void)
{
	return write_group("cgroup.procs", "0") &&
	       !prctl(PR_SET_CHILD_SUBREAPER, 1);
}

/*
 * The files of a run in a namespace of its own: an overlay over the board's
 * files, another over its /dev, whose upper layers are the run's, a /tmp of
 * its own, the board's /sys and terminals, and a /proc of the run's pids.
 * The board's own files go out of the namespace, out of the run's reach
 * (its root is a tmpfs, so that there is no initramfs left beneath it), and
 * what the run changed goes with its namespace. The layers are made in the
 * board's /tmp, which the new root covers.
 */
static int make_run_files(void)
{
	static const char *const folders[] = {
		"/tmp/root",	  "/tmp/root.upper", "/tmp/root.work",
		"/tmp/dev.upper", "/tmp/dev.work",   NULL,
	};
	const char *const *folder;

	if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) ||
	    mount("run", "/tmp", "tmpfs", 0, "mode=0700"))
		return -1;
	for (folder = folders; *folder; folder++)
		if (mkdir(*folder, 0755))
			return -1;
	if (mount("run", "/tmp/root", "overlay", 0,
		  "lowerdir=/,upperdir=/tmp/root.upper,workdir=/tmp/root.work") ||
	    mount("run", "/tmp/root/dev", "overlay", 0,
		  "lowerdir=/dev,upperdir=/tmp/dev.upper,workdir=/tmp/dev.work") ||
	    mount("/dev/pts", "/tmp/root/dev/pts", NULL, MS_BIND, NULL) ||
	    mount("/sys", "/tmp/root/sys", NULL, MS_BIND | MS_REC, NULL))
		return -1;
	if (syscall(SYS_pivot_root, "/tmp/root", "/tmp/root/tmp") ||
	    chdir("/") || umount2("/tmp", MNT_DETACH))
		return -1;
	return mount("tmp", "/tmp", "tmpfs", 0, "mode=1777") ||
	       mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
		     NULL);
}

/*
 * The run's init, PID 1 of the run's namespace: starts the program, reaps
 * what the namespace leaves behind, and tells the agent how the program
 * ended. When it returns, the kernel ends every process of the run. In a
 * run's control group it is the group's first process and reaps what is
 * left to it; the agent then kills the group.
 */
static void run_init(struct request *request, int terminal, int pipes[3][2],
		     int told)
{
	struct init_word said = { 's', 0 };
	int exec_error[2];
	pid_t program;
	int status;
	int i;

	/* the run's init holds nothing of the agent's */
	close(agent_channel);
	/* a run that would not be held whole, or kept apart, does not start */
	if (run_group[0] ? !hold_in_group() : make_run_files()) {
		said.kind = 'e';
		said.value = errno;
		write_all(told, &said, sizeof(said));
		_exit(0);
	}
	if (pipe2(exec_error, O_CLOEXEC))
		_exit(1);
	program = fork();
	if (program == 0) {
		close(exec_error[0]);
		run_program(request, terminal, pipes);
		said.kind = 'e';
		said.value = errno;
		write_all(exec_error[1], &said, sizeof(said));
		_exit(127);
	}
	close(exec_error[1]);
	for (i = 0; i < 3; i++) {
		if (pipes[i][0] >= 0)
			close(pipes[i][0]);
		if (pipes[i][1] >= 0)
			close(pipes[i][1]);
	}
	if (terminal >= 0)
		close(terminal);
	if (read(exec_error[0], &said, sizeof(said)) == sizeof(said)) {
		write_all(told, &said, sizeof(said));
		_exit(0);
	}
	for (;;) {
		pid_t ended = waitpid(-1, &status, 0);

		if (ended < 0 && errno == EINTR)
			continue;
		if (ended < 0 || ended == program)
			break;
	}
	said.value = status;
	write_all(told, &said, sizeof(said));
	_exit(0);
}

static int open_terminal(const struct winsize *window)
{
	int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);

	if (master < 0)
		return -1;
	if (grantpt(master) || unlockpt(master)) {
		close(master);
		return -1;
	}
	if (window->ws_row && window->ws_col)
		ioctl(master, TIOCSWINSZ, window);
	return master;
}

/* Starts the run: its init in a new PID namespace, the program under it. */
static int start_run(struct request *request, struct run *run)
{
	int pipes[3][2] = { { -1, -1 }, { -1, -1 }, { -1, -1 } };
	unsigned long flags;
	int told[2];
	int terminal = -1;
	int i;

	run->input = -1;
	run->output = -1;
	run->errors = -1;
	run->terminal = request->streams[0] == STREAM_TERMINAL;
	if (request->streams[0] == STREAM_TERMINAL) {
		terminal = open_terminal(&request->window);
		if (terminal < 0)
			return errno;
	} else {
		for (i = 0; i < 3; i++)
			if (request->streams[i] == STREAM_PIPE &&
			    pipe2(pipes[i], O_CLOEXEC))
				return errno;
	}
	if (pipe2(told, O_CLOEXEC))
		return errno;
	/*
	 * like fork(), but without a control group the child is PID 1 of a
	 * namespace of its own, with mounts of its own for its /proc
	 */
	flags = SIGCHLD;
	if (!run_group[0])
		flags |= CLONE_NEWPID | CLONE_NEWNS;
	run->init = (pid_t)syscall(SYS_clone, flags, NULL, NULL, NULL, NULL);
	if (run->init < 0)
		return errno;
	if (run->init == 0) {
		close(told[0]);
		run_init(request, terminal, pipes, told[1]);
	}
	close(told[1]);
	run->status = told[0];
	if (terminal >= 0) {
		run->input = terminal;
		run->output = dup(terminal);
		fcntl(run->output, F_SETFD, FD_CLOEXEC);
	} else {
		run->input = pipes[0][1];
		run->output = pipes[1][0];
		run->errors = pipes[2][0];
		for (i = 0; i < 3; i++)
			if (pipes[i][i ? 1 : 0] >= 0)
				close(pipes[i][i ? 1 : 0]);
	}
	if (run->input >= 0)
		fcntl(run->input, F_SETFL, O_NONBLOCK);
	return 0;
}

/*
 * Writes what standard input has waiting, as much as the program takes, and
 * tells board-vm what it took, so that it sends more: at once when nothing
 * waits, else once a good part of the window is free. What a program that
 * closed its input leaves is not told: board-vm sends it no more.
 */
static void feed_input(struct channel *channel, struct run *run)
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
			clear(&run->pending_input);
			break;
		}
		drop_front(&run->pending_input, (size_t)put);
		run->untold += (size_t)put;
	}
	if (run->untold && (!run->pending_input.length ||
			    run->untold >= CHANNEL_INPUT_WINDOW / 4)) {
		snprintf(text, sizeof(text), "%zu", run->untold);
		send_text(channel, CHANNEL_TAKEN, text);
		run->untold = 0;
	}
	/* A terminal's input has no end of its own: it stays open. */
	if (run->input_ended && !run->pending_input.length && run->input >= 0 &&
	    !run->terminal) {
		close(run->input);
		run->input = -1;
	}
}

/* Passes on what a stream has; false at its end. */
static bool pass_output(struct channel *channel, int fd,
			enum channel_field field)
{
	char chunk[CHUNK];
	ssize_t got = read(fd, chunk, sizeof(chunk));

	if (got < 0 && errno == EINTR)
		return true;
	/* a terminal whose every other end is closed reads as EIO */
	if (got <= 0)
		return false;
	send_field(channel, field, chunk, (size_t)got);
	return true;
}

/*
 * Takes what board-vm sent, at most one read of it, so that the run's output
 * and end are seen while input keeps coming.
 */
static void take_from_board_vm(struct channel *channel, struct run *run)
{
	enum channel_field field;
	struct winsize window;
	unsigned int rows, columns;
	size_t length;
	int reads = 1;

	for (;; clear(&channel->value)) {
		if (!next_field(channel, &reads, &field))
			_exit(1);
		if (field == CHANNEL_FIELD_COUNT)
			return;
		length = channel->value.length;
		/* board-vm keeps within the window: more is not the run's */
		if (field == CHANNEL_INPUT && length &&
		    run->pending_input.length + length <=
			    CHANNEL_INPUT_WINDOW) {
			append(&run->pending_input, channel->value.data,
			       length);
			feed_input(channel, run);
		} else if (field == CHANNEL_INPUT && !length) {
			run->input_ended = true;
			feed_input(channel, run);
		} else if (field == CHANNEL_RESIZE && run->terminal &&
			   run->input >= 0 &&
			   sscanf(channel->value.data, "%u %u", &rows,
				  &columns) == 2) {
			memset(&window, 0, sizeof(window));
			window.ws_row = rows;
			window.ws_col = columns;
			ioctl(run->input, TIOCSWINSZ, &window);
		} else if (field == CHANNEL_POWER && !run->power_at) {
			run->power_at = now_ms();
		}
	}
}

/* Ends every process of the run. */
static void end_run(struct run *run)
{
	if (run_group[0])
		write_group("cgroup.kill", "1");
	else
		kill(run->init, SIGKILL);
}

static void status_text(char *text, size_t size, int status)
{
	if (WIFSIGNALED(status))
		snprintf(text, size, "%s %d", CHANNEL_STATUS_SIGNAL,
			 WTERMSIG(status));
	else
		snprintf(text, size, "%s %d", CHANNEL_STATUS_EXIT,
			 WEXITSTATUS(status));
}

/*
 * Holds back, or lets through, the SIGTERM that the system's shutdown ends
 * the agent with: while a run goes on, the agent answers it itself.
 */
static void hold_termination(bool hold)
{
	sigset_t termination;

	sigemptyset(&termination);
	sigaddset(&termination, SIGTERM);
	sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &termination, NULL);
}

static bool termination_asked(void)
{
	sigset_t pending;

	return !sigpending(&pending) && sigismember(&pending, SIGTERM);
}

/*
 * Tells board-vm that the system shuts down: the agent goes, and the power
 * follows later than a silence may last. Then it goes, or waits to be ended.
 */
static void say_stopping(struct channel *channel)
{
	send_text(channel, CHANNEL_ALIVE, CHANNEL_ALIVE_STOPPING);
	if (termination_asked())
		_exit(0);
	hold_termination(false);
	for (;;)
		pause();
}

/*
 * Tells board-vm that the agent is alive, every CHANNEL_ALIVE_MS, so that a
 * silent run is not taken for a board that stopped answering.
 */
static void say_alive(struct channel *channel, struct run *run)
{
	if (termination_asked())
		say_stopping(channel);
	if (run->alive_at && now_ms() - run->alive_at < CHANNEL_ALIVE_MS)
		return;
	send_text(channel, CHANNEL_ALIVE, "");
	run->alive_at = now_ms();
}

/* Passes the run through until its program has ended and its streams too. */
static void follow_run(struct channel *channel, struct request *request,
		       struct run *run)
{
	long long deadline = request->time_limit ?
				     now_ms() + request->time_limit * 1000LL :
				     0;
	int i;

	hold_termination(true);
	run->alive_at = 0;
	say_alive(channel, run);
	take_from_board_vm(channel, run);
	while (run->status >= 0 || run->output >= 0 || run->errors >= 0) {
		struct pollfd ready[4] = {
			{ channel->fd, POLLIN, 0 },
			{ run->status, POLLIN, 0 },
			{ run->output, POLLIN, 0 },
			{ run->errors, POLLIN, 0 },
		};
		long long wait = run->alive_at + CHANNEL_ALIVE_MS - now_ms();

		if (wait < 0)
			wait = 0;
		if ((run->input >= 0 && run->pending_input.length) ||
		    deadline || run->power_at)
			wait = wait > 50 ? 50 : wait;
		if (poll(ready, 4, (int)wait) < 0 && errno != EINTR)
			break;
		say_alive(channel, run);
		if (deadline && now_ms() >= deadline && !run->ended[0]) {
			snprintf(run->ended, sizeof(run->ended), "%s %u",
				 CHANNEL_STATUS_TIME_LIMIT,
				 request->time_limit);
			end_run(run);
		}
		/*
		 * A program the stop ended says so at once; one that goes on (a
		 * shell, say) ends with the power.
		 */
		if (run->power_at && !run->ended[0] &&
		    now_ms() - run->power_at >= POWER_REPORT_MS) {
			snprintf(run->ended, sizeof(run->ended), "%s",
				 CHANNEL_STATUS_POWER);
			end_run(run);
		}
		feed_input(channel, run);
		/* also what came with the request, read before the run began */
		take_from_board_vm(channel, run);
		if (ready[2].revents &&
		    !pass_output(channel, run->output, CHANNEL_OUTPUT)) {
			close(run->output);
			run->output = -1;
		}
		if (ready[3].revents &&
		    !pass_output(channel, run->errors, CHANNEL_ERRORS)) {
			close(run->errors);
			run->errors = -1;
		}
		if (ready[1].revents) {
			struct init_word said;
			ssize_t got = read(run->status, &said, sizeof(said));

			if (got == sizeof(said) && !run->ended[0]) {
				if (said.kind == 'e')
					snprintf(run->ended, sizeof(run->ended),
						 "%s %d",
						 CHANNEL_STATUS_CANNOT_RUN,
						 said.value);
				else
					status_text(run->ended,
						    sizeof(run->ended),
						    said.value);
			}
			if (got <= 0) {
				close(run->status);
				run->status = -1;
				/* what the run's group still holds goes with it */
				if (run_group[0])
					end_run(run);
				/* the namespace is gone: a terminal has no other end now */
				if (run->terminal && run->output >= 0) {
					while (pass_output(channel, run->output,
							   CHANNEL_OUTPUT))
						;
					close(run->output);
					run->output = -1;
				}
			}
		}
	}
	if (run->input >= 0)
		close(run->input);
	run->input = -1;
	while (waitpid(run->init, NULL, 0) < 0 && errno == EINTR)
		;
	/* the next run starts with an empty group: a kill takes a moment */
	for (i = 0; run_group[0] && !group_empty() && i < 200; i++)
		usleep(10000);
	if (!run->ended[0])
		snprintf(run->ended, sizeof(run->ended), "%s",
			 CHANNEL_STATUS_POWER);
	say_alive(channel, run);
}

static void serve(struct channel *channel, struct request *request)
{
	static struct buffer kept, text;
	static struct run run;
	int error;

	if (set_controls(channel, request))
		return;
	/* Without the driver the board keeps the state it had. */
	read_control("state", &kept);
	if (request->without_driver) {
		error = unload_driver();
		if (error) {
			refuse_run(channel, "unloading the driver", error);
			return;
		}
	}
	clear(&run.pending_input);
	run.input_ended = false;
	run.untold = 0;
	run.power_at = 0;
	run.ended[0] = '\0';
	error = start_run(request, &run);
	if (error) {
		refuse_run(channel, "starting the run", error);
		return;
	}
	follow_run(channel, request, &run);
	/*
	 * A shutdown ended the run, or the run asked for one: the system stops
	 * the agent too, and the stop at its end cuts the power.
	 */
	if (system_stopping() || termination_asked())
		say_stopping(channel);
	if (request->without_driver) {
		error = load_driver();
		if (!error)
			error = write_control("state", kept.data, kept.length);
		if (error) {
			refuse_run(channel, "loading the driver again", error);
			hold_termination(false);
			return;
		}
	}
	send_text(channel, CHANNEL_STATUS, run.ended);
	read_control("state", &text);
	send_field(channel, CHANNEL_STATE_AFTER, text.data, text.length);
	read_control("log", &text);
	send_field(channel, CHANNEL_LOG, text.data, text.length);
	read_control("log_dropped", &text);
	send_field(channel, CHANNEL_LOG_DROPPED, text.data, text.length);
	send_text(channel, CHANNEL_END, "");
	hold_termination(false);
}

/*
 * What only the agent holds: the channel, whose node goes once it is open
 * (the device refuses a second open anyway), and the agent itself, which no
 * other process may trace or read; no program of a run gets CAP_SYS_PTRACE,
 * which would let it past that.
 */
static int keep_to_the_agent(const char *channel_path)
{
	if (unlink(channel_path) && errno != ENOENT)
		return -1;
	if (prctl(PR_SET_DUMPABLE, 0) || prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE))
		return -1;
	return 0;
}

int main(int argc, char **argv)
{
	static struct channel channel;
	static struct request request;

	if (argc != 2 && argc != 3) {
		fprintf(stderr, "usage: board-agent CHANNEL [MODULE]\n");
		return 2;
	}
	if (argc == 3)
		module_path = argv[2];
	channel.fd = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (channel.fd < 0) {
		perror("board-agent: cannot open the channel");
		return 1;
	}
	agent_channel = channel.fd;
	if (keep_to_the_agent(argv[1])) {
		perror("board-agent: cannot keep the channel to itself");
		return 1;
	}
	channel_reader_init(&channel.reader);
	clear(&channel.value);
	/* the programs of a run must not take the agent's end of a pipe */
	signal(SIGPIPE, SIG_IGN);
	find_run_group();
	send_text(&channel, CHANNEL_READY, "");
	while (read_request(&channel, &request))
		serve(&channel, &request);
	/* board-vm has gone, and with it the board: wait for the power */
	for (;;)
		pause();
}
