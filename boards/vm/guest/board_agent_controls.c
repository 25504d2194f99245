// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/* The egiga0 driver's controls and module, as a run sets them. */
#define _GNU_SOURCE
#include "board_agent_controls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

// Reaches the driver through its debugfs files and loads or unloads its module. controls_set
// writes the controls that a request gives through control_write, and stops at the first that
// fails. Failures come back as -errno.
#define CONTROLS "/sys/kernel/debug/egiga0/"
#define DRIVER_MODULE_NAME "egiga0_board"

int control_write(const char *name, const char *text, size_t length)
{
	char path[128];
	int error = 0;
	int fd;

	snprintf(path, sizeof(path), CONTROLS "%s", name);
	fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	if (write(fd, text, length) < 0)
		error = -errno;
	close(fd);
	return error;
}

int control_read(const char *name, struct buffer *text)
{
	char chunk[AGENT_CHUNK];
	char path[128];
	int error = 0;
	ssize_t got;
	int fd;

	// Cleared before the open, so a control that cannot be opened leaves an empty text and not the
	// previous one.
	buffer_clear(text);
	snprintf(path, sizeof(path), CONTROLS "%s", name);
	fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	while ((got = read(fd, chunk, sizeof(chunk))) > 0)
		buffer_append(text, chunk, (size_t)got);
	if (got < 0)
		error = -errno;
	close(fd);
	return error;
}

static const struct {
	const char *name;
	const char *what; /* as a refusal names it */
} request_controls[REQUEST_CONTROLS] = {
	[REQUEST_STATE] = { CONTROL_STATE, "the state" },
	[REQUEST_REFUSE] = { CONTROL_REFUSE, CONTROL_REFUSE },
	[REQUEST_RESULT] = { CONTROL_RESULT, CONTROL_RESULT },
	[REQUEST_REPLY] = { CONTROL_REPLY, CONTROL_REPLY },
	[REQUEST_STOP] = { CONTROL_STOP, "the stop mode" },
};

int controls_set(const struct request *request, const char **refused)
{
	const struct buffer *text;
	int error;
	int i;

	for (i = 0; i < REQUEST_CONTROLS; i++) {
		// `given` is indexed by channel field and `controls` by control, so both must keep the
		// same order.
		if (!request->given[REQUEST_FIRST_CONTROL + i])
			continue;
		text = &request->controls[i];
		error = control_write(request_controls[i].name, text->data,
				      text->length);
		// The controls written before the refused one stay set.
		if (error) {
			*refused = request_controls[i].what;
			return error;
		}
	}
	// Without a state in the request the log is left as it is. The result is ignored, so this
	// write cannot refuse a run.
	if (request->given[CHANNEL_STATE])
		control_write(CONTROL_LOG, "", 0);
	return 0;
}

int driver_load(const char *module_path)
{
	int fd = open(module_path, O_RDONLY | O_CLOEXEC);
	int error = 0;

	if (fd < 0)
		return -errno;
	// A module that is already loaded counts as success.
	if (syscall(SYS_finit_module, fd, "", 0) && errno != EEXIST)
		error = -errno;
	close(fd);
	return error;
}

int driver_unload(void)
{
	// O_NONBLOCK makes the call fail at once where the module is in use.
	if (syscall(SYS_delete_module, DRIVER_MODULE_NAME, O_NONBLOCK))
		return -errno;
	return 0;
}
