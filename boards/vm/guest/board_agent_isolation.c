// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* What keeps a run apart from the agent and from the next run. */
#define _GNU_SOURCE
#include "board_agent_isolation.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "board_agent_array.h"

#define CGROUPS "/sys/fs/cgroup"
/* A killed group empties in a moment: 200 looks 10 ms apart. */
#define GROUP_EMPTY_TRIES 200
#define GROUP_EMPTY_PAUSE_US 10000

int agent_keep_to_itself(const char *channel_path)
{
	if (unlink(channel_path) && errno != ENOENT)
		return -errno;
	if (prctl(PR_SET_DUMPABLE, 0) || prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE))
		return -errno;
	return 0;
}

/*
 * The board's own files go out of the namespace, out of the run's reach
 * (its root is a tmpfs, so that there is no initramfs left beneath it), and
 * what the run changed goes with its namespace: the upper layers are the
 * run's. The layers are made in the board's /tmp, which the new root covers;
 * the run has the board's /sys and terminals, and a /proc of its pids.
 */
int run_files_make(void)
{
	static const char *const folders[] = {
		"/tmp/root",	  "/tmp/root.upper", "/tmp/root.work",
		"/tmp/dev.upper", "/tmp/dev.work",
	};
	size_t i;

	if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) ||
	    mount("run", "/tmp", "tmpfs", 0, "mode=0700"))
		return -errno;
	for (i = 0; i < ARRAY_SIZE(folders); i++)
		if (mkdir(folders[i], 0755))
			return -errno;
	if (mount("run", "/tmp/root", "overlay", 0,
		  "lowerdir=/,upperdir=/tmp/root.upper,workdir=/tmp/root.work") ||
	    mount("run", "/tmp/root/dev", "overlay", 0,
		  "lowerdir=/dev,upperdir=/tmp/dev.upper,workdir=/tmp/dev.work") ||
	    mount("/dev/pts", "/tmp/root/dev/pts", NULL, MS_BIND, NULL) ||
	    mount("/sys", "/tmp/root/sys", NULL, MS_BIND | MS_REC, NULL))
		return -errno;
	if (syscall(SYS_pivot_root, "/tmp/root", "/tmp/root/tmp") ||
	    chdir("/") || umount2("/tmp", MNT_DETACH))
		return -errno;
	if (mount("tmp", "/tmp", "tmpfs", 0, "mode=1777") ||
	    mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
		  NULL))
		return -errno;
	return 0;
}

void run_group_find(struct run_group *group)
{
	char line[192];
	FILE *groups;

	group->path[0] = '\0';
	if (access("/run/systemd/system", F_OK) ||
	    access(CGROUPS "/cgroup.controllers", F_OK))
		return;
	groups = fopen("/proc/self/cgroup", "re");
	if (!groups)
		return;
	/* cgroup v2 has one line: "0::/PATH" */
	if (fgets(line, sizeof(line), groups) && !strncmp(line, "0::/", 4)) {
		line[strcspn(line, "\n")] = '\0';
		snprintf(group->path, sizeof(group->path), CGROUPS "%s/run",
			 line + 3);
		if (mkdir(group->path, 0755) && errno != EEXIST)
			group->path[0] = '\0';
	}
	fclose(groups);
}

bool run_group_used(const struct run_group *group)
{
	return group->path[0] != '\0';
}

/* Writes a file of the group, whole. Returns 0 or -errno. */
static int write_group(const struct run_group *group, const char *file,
		       const char *text)
{
	size_t length = strlen(text);
	char path[320];
	ssize_t put;
	int error = 0;
	int fd;

	snprintf(path, sizeof(path), "%s/%s", group->path, file);
	fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	put = write(fd, text, length);
	if (put < 0)
		error = -errno;
	else if ((size_t)put != length)
		error = -EIO;
	close(fd);
	return error;
}

int run_group_join(const struct run_group *group)
{
	int error = write_group(group, "cgroup.procs", "0");

	if (error)
		return error;
	if (prctl(PR_SET_CHILD_SUBREAPER, 1))
		return -errno;
	return 0;
}

int run_group_kill(const struct run_group *group)
{
	return write_group(group, "cgroup.kill", "1");
}

/* Whether the group has no process left. */
static bool group_empty(const struct run_group *group)
{
	char path[320];
	char text[64] = "";
	ssize_t got = -1;
	int fd;

	snprintf(path, sizeof(path), "%s/cgroup.events", group->path);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd >= 0) {
		got = read(fd, text, sizeof(text) - 1);
		close(fd);
	}
	return got <= 0 || strstr(text, "populated 0");
}

void run_group_wait_empty(const struct run_group *group)
{
	int i;

	for (i = 0; !group_empty(group) && i < GROUP_EMPTY_TRIES; i++)
		usleep(GROUP_EMPTY_PAUSE_US);
}
