// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
/*
 * The emulated board's agent: serves runs that board-vm sends over a serial
 * port. For each run it sets the egiga0 driver's controls, runs the tool with
 * its output captured, and sends back the output, the exit status, the
 * driver's request log and the board's state.
 *
 * Messages both ways are fields "NAME LENGTH\n" followed by LENGTH bytes; a
 * field named "end" closes a message.
 *
 * usage: board-agent CHANNEL
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <grp.h>
#include <sys/time.h>

#define CONTROLS "/sys/kernel/debug/egiga0/"
#define MODULE_PATH "/lib/modules/egiga0_board.ko"
#define MODULE_NAME "egiga0_board"
#define MAX_ARGS 64
#define MAX_SETS 64
#define UNPRIVILEGED_ID 1000
#define RUN_SECONDS 60

static int channel = -1;

struct buffer {
	char *data;
	size_t length;
	size_t size;
};

static void append(struct buffer *b, const void *data, size_t length)
{
	if (b->length + length + 1 > b->size) {
		size_t size = b->size ? b->size : 4096;

		while (b->length + length + 1 > size)
			size *= 2;
		b->data = realloc(b->data, size);
		if (b->data == NULL)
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
	if (b->data)
		b->data[0] = '\0';
}

static int read_exact(int fd, void *data, size_t length)
{
	char *at = data;

	while (length > 0) {
		ssize_t got = read(fd, at, length);

		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return -1;
		at += got;
		length -= (size_t)got;
	}
	return 0;
}

static int write_all(int fd, const void *data, size_t length)
{
	const char *at = data;

	while (length > 0) {
		ssize_t put = write(fd, at, length);

		if (put < 0 && errno == EINTR)
			continue;
		if (put <= 0)
			return -1;
		at += put;
		length -= (size_t)put;
	}
	return 0;
}

static void send_field(const char *name, const void *data, size_t length)
{
	char head[64];
	int used = snprintf(head, sizeof head, "%s %zu\n", name, length);

	if (write_all(channel, head, (size_t)used) != 0 ||
	    write_all(channel, data, length) != 0)
		_exit(1);
}

static void send_text(const char *name, const char *text)
{
	send_field(name, text, strlen(text));
}

/* Reads one field; its bytes go into `value`. 0 at the end of the channel. */
static int read_field(char *name, size_t name_size, struct buffer *value)
{
	size_t used = 0;
	char c;
	char *space;
	unsigned long length;

	for (;;) {
		if (read_exact(channel, &c, 1) != 0)
			return 0;
		if (c == '\n')
			break;
		if (used + 1 < name_size)
			name[used++] = c;
	}
	name[used] = '\0';
	space = strchr(name, ' ');
	if (space == NULL)
		return -1;
	*space = '\0';
	length = strtoul(space + 1, NULL, 10);
	clear(value);
	while (length > 0) {
		char chunk[4096];
		size_t part = length < sizeof chunk ? length : sizeof chunk;

		if (read_exact(channel, chunk, part) != 0)
			return 0;
		append(value, chunk, part);
		length -= part;
	}
	if (value->data == NULL)
		append(value, "", 0);
	return 1;
}

static int write_control(const char *name, const char *text)
{
	char path[128];
	int fd;
	int error = 0;

	snprintf(path, sizeof path, CONTROLS "%s", name);
	fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return errno;
	if (write(fd, text, strlen(text)) < 0)
		error = errno;
	close(fd);
	return error;
}

static void read_control(const char *name, struct buffer *text)
{
	char path[128];
	char chunk[4096];
	ssize_t got;
	int fd;

	clear(text);
	append(text, "", 0);
	snprintf(path, sizeof path, CONTROLS "%s", name);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return;
	while ((got = read(fd, chunk, sizeof chunk)) > 0)
		append(text, chunk, (size_t)got);
	close(fd);
}

static int load_module(void)
{
	int fd = open(MODULE_PATH, O_RDONLY | O_CLOEXEC);
	int result;

	if (fd < 0)
		return errno;
	result = (int)syscall(SYS_finit_module, fd, "", 0);
	close(fd);
	return result == 0 || errno == EEXIST ? 0 : errno;
}

static int unload_module(void)
{
	return syscall(SYS_delete_module, MODULE_NAME, O_NONBLOCK) == 0 ? 0 :
									  errno;
}

/* "SECONDS NANOSECONDS OFFSET": the host's time and its offset from UTC. */
static void set_clock(const char *text)
{
	long long seconds = 0;
	long nanoseconds = 0;
	long offset = 0;
	struct timezone zone = { 0, 0 };
	struct timespec now;

	if (sscanf(text, "%lld %ld %ld", &seconds, &nanoseconds, &offset) != 3)
		return;
	zone.tz_minuteswest = (int)(-offset / 60);
	settimeofday(NULL, &zone);
	now.tv_sec = (time_t)seconds;
	now.tv_nsec = nanoseconds;
	clock_settime(CLOCK_REALTIME, &now);
}

struct run {
	char *argv[MAX_ARGS + 1];
	int argc;
	struct buffer args[MAX_ARGS];
	struct buffer state, sets[MAX_SETS], refuse, result, reply, stop;
	int set_count;
	int unprivileged;
	int without_module;
	/* the tool's standard output: captured, or "full" or "closed" */
	char standard_output[16];
};

static const char *find_tool(const char *name, char *path, size_t size)
{
	static const char *const folders[] = { "/usr/sbin", "/bin" };
	size_t i;

	if (strchr(name, '/') != NULL)
		return name;
	for (i = 0; i < sizeof folders / sizeof folders[0]; i++) {
		snprintf(path, size, "%s/%s", folders[i], name);
		if (access(path, X_OK) == 0)
			return path;
	}
	return name;
}

/* Runs the tool with its streams captured; returns its wait status. */
static int run_tool(struct run *run, struct buffer *out, struct buffer *err)
{
	char path[512];
	const char *program = find_tool(run->argv[0], path, sizeof path);
	int out_pipe[2], err_pipe[2];
	struct pollfd streams[2];
	struct buffer *sinks[2] = { out, err };
	time_t deadline = time(NULL) + RUN_SECONDS;
	int open_streams = 2;
	int status = 0;
	pid_t child;
	int i;

	if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
		return -1;
	child = fork();
	if (child < 0)
		return -1;
	if (child == 0) {
		static char *const environment[] = {
			"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/", NULL
		};
		int input = open("/dev/null", O_RDONLY);

		dup2(input, STDIN_FILENO);
		if (!strcmp(run->standard_output, "full"))
			dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
		else if (!strcmp(run->standard_output, "closed"))
			close(STDOUT_FILENO);
		else
			dup2(out_pipe[1], STDOUT_FILENO);
		dup2(err_pipe[1], STDERR_FILENO);
		if (run->unprivileged &&
		    (setgroups(0, NULL) != 0 || setgid(UNPRIVILEGED_ID) != 0 ||
		     setuid(UNPRIVILEGED_ID) != 0)) {
			perror("board-agent: cannot drop privileges");
			_exit(126);
		}
		execve(program, run->argv, environment);
		dprintf(STDERR_FILENO, "board-agent: cannot run %s: %s\n",
			program, strerror(errno));
		_exit(errno == ENOENT ? 127 : 126);
	}
	close(out_pipe[1]);
	close(err_pipe[1]);
	streams[0] = (struct pollfd){ out_pipe[0], POLLIN, 0 };
	streams[1] = (struct pollfd){ err_pipe[0], POLLIN, 0 };
	while (open_streams > 0 && time(NULL) < deadline) {
		if (poll(streams, 2, 1000) < 0 && errno != EINTR)
			break;
		for (i = 0; i < 2; i++) {
			char chunk[4096];
			ssize_t got;

			if (streams[i].fd < 0 || streams[i].revents == 0)
				continue;
			got = read(streams[i].fd, chunk, sizeof chunk);
			if (got > 0) {
				append(sinks[i], chunk, (size_t)got);
			} else {
				close(streams[i].fd);
				streams[i].fd = -1;
				--open_streams;
			}
		}
	}
	if (open_streams > 0)
		kill(child, SIGKILL);
	for (i = 0; i < 2; i++)
		if (streams[i].fd >= 0)
			close(streams[i].fd);
	while (waitpid(child, &status, 0) < 0 && errno == EINTR)
		;
	return status;
}

static int refuse_run(const char *what, int error)
{
	char text[256];

	snprintf(text, sizeof text, "%s: %s", what, strerror(error));
	send_text("error", text);
	send_text("end", "");
	return -1;
}

static int serve(struct run *run)
{
	static struct buffer out, err, text, kept;
	char status_text[64];
	int status;
	int error;
	int i;
	int halted;

	/* Rules of an earlier run must not leak into this one. */
	if ((error = write_control("state", run->state.data)) != 0)
		return refuse_run("state", error);
	for (i = 0; i < run->set_count; i++)
		if ((error = write_control("state", run->sets[i].data)) != 0)
			return refuse_run(run->sets[i].data, error);
	if ((error = write_control("refuse", run->refuse.data)) != 0)
		return refuse_run("--refuse", error);
	if ((error = write_control("result", run->result.data)) != 0)
		return refuse_run("--result", error);
	if ((error = write_control("reply", run->reply.data)) != 0)
		return refuse_run("--reply", error);
	if ((error = write_control("stop", run->stop.length ? run->stop.data :
							       "halt")) != 0)
		return refuse_run("--stop", error);
	write_control("log", "");
	read_control("state", &kept);
	send_field("before", kept.data, kept.length);
	if (run->argc == 0) {
		send_text("end", "");
		return 0;
	}
	/* Without the driver the board keeps the state it had. */
	if (run->without_module && (error = unload_module()) != 0)
		return refuse_run("unloading the driver", error);

	clear(&out);
	clear(&err);
	append(&out, "", 0);
	append(&err, "", 0);
	status = run_tool(run, &out, &err);

	if (run->without_module && (error = load_module()) != 0)
		return refuse_run("loading the driver", error);
	send_field("out", out.data, out.length);
	send_field("err", err.data, err.length);
	if (status < 0)
		snprintf(status_text, sizeof status_text, "error %d", errno);
	else if (WIFSIGNALED(status))
		snprintf(status_text, sizeof status_text, "signal %d",
			 WTERMSIG(status));
	else
		snprintf(status_text, sizeof status_text, "exit %d",
			 WEXITSTATUS(status));
	send_text("status", status_text);
	if (run->without_module) {
		if ((error = write_control("state", kept.data)) != 0)
			return refuse_run("state", error);
	}
	read_control("state", &text);
	send_field("state", text.data, text.length);
	read_control("log", &text);
	halted = strstr(text.data, " result=halt") != NULL;
	send_field("log", text.data, text.length);
	read_control("log_dropped", &text);
	send_field("log_dropped", text.data, text.length);
	send_text("halted", halted ? "1" : "0");
	send_text("end", "");
	if (halted) {
		/* Every byte of the report is out before the board goes. */
		tcdrain(channel);
		write_control("halt_now", "1");
		pause();
	}
	return 0;
}

int main(int argc, char **argv)
{
	static struct run run;
	static struct buffer value;
	struct termios raw;
	char name[64];
	int got;

	if (argc != 2) {
		fprintf(stderr, "usage: board-agent CHANNEL\n");
		return 2;
	}
	channel = open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (channel < 0 || tcgetattr(channel, &raw) != 0) {
		perror("board-agent: cannot open the channel");
		return 1;
	}
	cfmakeraw(&raw);
	raw.c_cflag |= CLOCAL;
	tcsetattr(channel, TCSANOW, &raw);
	send_text("ready", "");
	send_text("end", "");
	for (;;) {
		int i;

		run.argc = 0;
		run.set_count = 0;
		run.unprivileged = 0;
		run.without_module = 0;
		run.standard_output[0] = '\0';
		clear(&run.state);
		clear(&run.refuse);
		clear(&run.result);
		clear(&run.reply);
		clear(&run.stop);
		append(&run.state, "", 0);
		append(&run.refuse, "", 0);
		append(&run.result, "", 0);
		append(&run.reply, "", 0);
		append(&run.stop, "", 0);
		while ((got = read_field(name, sizeof name, &value)) > 0 &&
		       strcmp(name, "end") != 0) {
			if (!strcmp(name, "arg") && run.argc < MAX_ARGS) {
				clear(&run.args[run.argc]);
				append(&run.args[run.argc], value.data,
				       value.length);
				run.argc++;
			} else if (!strcmp(name, "set") &&
				   run.set_count < MAX_SETS) {
				clear(&run.sets[run.set_count]);
				append(&run.sets[run.set_count], value.data,
				       value.length);
				run.set_count++;
			} else if (!strcmp(name, "state")) {
				append(&run.state, value.data, value.length);
			} else if (!strcmp(name, "refuse")) {
				append(&run.refuse, value.data, value.length);
			} else if (!strcmp(name, "result")) {
				append(&run.result, value.data, value.length);
			} else if (!strcmp(name, "reply")) {
				append(&run.reply, value.data, value.length);
			} else if (!strcmp(name, "stop")) {
				append(&run.stop, value.data, value.length);
			} else if (!strcmp(name, "user")) {
				run.unprivileged = value.data[0] == '1';
			} else if (!strcmp(name, "clock")) {
				set_clock(value.data);
			} else if (!strcmp(name, "stdout")) {
				snprintf(run.standard_output,
					 sizeof run.standard_output, "%s",
					 value.data);
			} else if (!strcmp(name, "module")) {
				run.without_module = value.data[0] == '0';
			}
		}
		if (got <= 0)
			return got == 0 ? 0 : 1;
		for (i = 0; i < run.argc; i++)
			run.argv[i] = run.args[i].data;
		run.argv[run.argc] = NULL;
		serve(&run);
	}
}
