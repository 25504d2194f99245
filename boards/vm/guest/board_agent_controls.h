/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The egiga0 driver as the agent sets it for a run: its controls, files of
 * its debugfs folder that each take a whole text in one write, and its module.
 */
#ifndef BOARD_AGENT_CONTROLS_H
#define BOARD_AGENT_CONTROLS_H

#include <stddef.h>

#include "board_agent_buffer.h"
#include "board_agent_request.h"

#define CONTROL_STATE "state"
#define CONTROL_REFUSE "refuse"
#define CONTROL_RESULT "result"
#define CONTROL_REPLY "reply"
#define CONTROL_STOP "stop"
#define CONTROL_LOG "log"
#define CONTROL_LOG_DROPPED "log_dropped"

/* The driver's module file, for runs without the driver. */
#define DRIVER_MODULE_PATH "/lib/modules/egiga0_board.ko"

/* Each returns 0 or -errno. */
int control_write(const char *name, const char *text, size_t length);
/* `text` holds what was read: nothing where the control cannot be opened. */
int control_read(const char *name, struct buffer *text);

/*
 * Sets the controls that the request holds, each in one write; a request
 * that brings the state starts a new log. Returns 0, or -errno with
 * *refused naming the control that the driver refused.
 */
int controls_set(const struct request *request, const char **refused);

int driver_load(const char *module_path);
int driver_unload(void);

#endif /* BOARD_AGENT_CONTROLS_H */
