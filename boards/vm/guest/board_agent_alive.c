// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* The agent's sign of life, and its end at the system's shutdown. */
#define _GNU_SOURCE
#include "board_agent_alive.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Times the agent's sign of life and notices a shutdown. A SIGTERM that hold_termination blocks
// stays pending, so termination_asked can see it without a handler; say_alive looks for it first
// and then goes to say_stopping, which does not return.
#define SYSTEMCTL "/bin/systemctl"
/* what systemctl is-system-running says while the system shuts down */
#define SYSTEM_STOPPING "stopping"

long long now_ms(void)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void hold_termination(bool hold)
{
	sigset_t termination;

	sigemptyset(&termination);
	sigaddset(&termination, SIGTERM);
	sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &termination, NULL);
}

bool termination_asked(void)
{
	sigset_t pending;

	return !sigpending(&pending) && sigismember(&pending, SIGTERM);
}

bool system_stopping(void)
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
	// With the parent's copy open, the read below would never see the end of a child that says
	// nothing.
	close(said[1]);
	if (child > 0) {
		// One byte is kept back so that the state stays NUL-terminated; the prefix comparison
		// passes over systemctl's newline.
		got = read(said[0], state, sizeof(state) - 1);
		while (waitpid(child, NULL, 0) < 0 && errno == EINTR)
			;
	}
	close(said[0]);
	return got > 0 &&
	       !strncmp(state, SYSTEM_STOPPING, strlen(SYSTEM_STOPPING));
}

void say_stopping(struct agent_channel *channel)
{
	agent_channel_send_text(channel, CHANNEL_ALIVE, CHANNEL_ALIVE_STOPPING);
	if (termination_asked())
		_exit(0);
	// No SIGTERM has come yet: once unblocked, it ends the agent in the pause below.
	hold_termination(false);
	for (;;)
		pause();
}

void say_alive(struct agent_channel *channel, long long *said_at)
{
	if (termination_asked())
		say_stopping(channel);
	if (*said_at && now_ms() - *said_at < CHANNEL_ALIVE_MS)
		return;
	agent_channel_send_text(channel, CHANNEL_ALIVE, "");
	*said_at = now_ms();
}
