/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * What keeps a run apart from the agent and from the next run. A run is root
 * (or the user) on its board, but cannot speak for the agent: the agent, and
 * a run's init, can be neither traced nor read by another process, and no
 * program of a run has CAP_SYS_PTRACE to try. In a PID namespace a run also
 * has files of its own, which go with it. Where systemd runs the board, a
 * run is a control group of the agent's instead, since systemd answers no
 * program that cannot see its PID 1: the group is killed whole.
 */
#ifndef BOARD_AGENT_ISOLATION_H
#define BOARD_AGENT_ISOLATION_H

#include <stdbool.h>

/*
 * The channel's node goes once the agent has it open (the device refuses a
 * second open anyway), and the agent is no other process's to trace or
 * read. Returns 0 or -errno.
 */
int agent_keep_to_itself(const char *channel_path);

/*
 * The files of a run in a namespace of its own, made by its init: an
 * overlay over the board's files and its /dev, and a /tmp of its own.
 * Returns 0 or -errno.
 */
int run_files_make(void);

/*
 * The control group that holds each run where systemd runs the board (the
 * agent's service delegates its group to it); an empty path where a run is
 * a PID namespace.
 */
struct run_group {
	char path[256];
};

void run_group_find(struct run_group *group);
/* Whether runs are groups, rather than namespaces. */
bool run_group_used(const struct run_group *group);
/*
 * The calling process, a run's init, joins the group and reaps what its
 * program leaves behind. Returns 0 or -errno.
 */
int run_group_join(const struct run_group *group);
/* Ends every process of the group. Returns 0 or -errno. */
int run_group_kill(const struct run_group *group);
/* Waits, for a bounded time, until the group holds no process. */
void run_group_wait_empty(const struct run_group *group);

#endif /* BOARD_AGENT_ISOLATION_H */
