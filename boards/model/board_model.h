/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The simulated board's driver as one pure step: a request kind, the record's
 * bytes and the board's state go in; the result, the reply bytes and the new
 * state come out. No I/O and nothing of libc but its integer types, so that
 * board-sim's preloaded driver and the emulated board's kernel driver compile
 * this same unit and cannot disagree. The text of the boards' controls is
 * read and written apart, in board_text.h.
 *
 * The model reads records at byte offsets of its own and never includes the
 * tools' header, on purpose: a fault in that header must not be copied into
 * the driver that tests it.
 */
#ifndef BOARD_MODEL_H
#define BOARD_MODEL_H

#ifdef __KERNEL__
#include <linux/stddef.h>
#include <linux/types.h>
#else
#include <stddef.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif
/* the compiler's own names of the integer types the kernel's are made of */
typedef __UINT8_TYPE__ u8;
typedef __UINT32_TYPE__ u32;
typedef __INT32_TYPE__ s32;
typedef __UINT64_TYPE__ u64;
typedef __INT64_TYPE__ s64;
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define BOARD_INTERFACE "egiga0"
#define BOARD_PRIVATE_FIRST 0x89F0u
#define BOARD_PRIVATE_LAST 0x89FFu
#define BOARD_RECORD_MAX 16u

/* The errors a rule may name, by name; board_errnos gives their numbers. */
enum board_errno {
#define BOARD_ERRNO(name, number) BOARD_E##name,
#include "board_errnos.h"
#undef BOARD_ERRNO
	BOARD_ERRNO_COUNT
};

struct board_errno_entry {
	const char *name;
	int number;
};

extern const struct board_errno_entry board_errnos[BOARD_ERRNO_COUNT];

/* the largest errno a system call can return */
#define BOARD_ERRNO_MAX 4095
/*
 * The kernel's own errors (ERESTARTSYS to ENOGRACE), which no system call
 * returns: a driver that returns one is restarted, or its caller gets
 * another error.
 */
#define BOARD_ERRNO_KERNEL_FIRST 512
#define BOARD_ERRNO_KERNEL_LAST 531

enum board_kind_index {
	BOARD_KIND_STANDBY,
	BOARD_KIND_CLOCK,
	BOARD_KIND_TEMPERATURE,
	BOARD_KIND_COMMAND,
	BOARD_KIND_SPEED,
	BOARD_KIND_COUNT
};

enum board_op_width { BOARD_OP_NONE, BOARD_OP_BYTE, BOARD_OP_WORD };

/* One request kind: its name, ioctl number, record size and operation code. */
struct board_kind {
	const char *name;
	u32 number;
	u32 record_size;
	u32 op_offset;
	enum board_op_width op_width;
};

extern const struct board_kind board_kinds[BOARD_KIND_COUNT];

/* Field offsets within the records, and the operation codes. */
enum board_record_field {
	BOARD_STANDBY_OP = 4,
	BOARD_STANDBY_VALUE = 8,
	BOARD_SPEED_OP = 0,
	BOARD_SPEED_PROGRAM = 4,
	BOARD_SPEED_ACTUAL = 8,
	BOARD_SPEED_STATUS = 12,
	BOARD_TEMPERATURE_CELSIUS = 1,
	BOARD_COMMAND_CODE = 0,
	BOARD_COMMAND_DATA = 4,
};

enum board_operation_code {
	BOARD_STANDBY_SET_TIMEOUT = 1,
	BOARD_STANDBY_GET_DISKS = 2,
	BOARD_STANDBY_GET_STATE = 3,
	BOARD_SPEED_SET = 1,
	BOARD_SPEED_GET = 2,
	BOARD_COMMAND_STOP = 0,
	BOARD_COMMAND_SET_BYTE = 8,
};

#define BOARD_STOP_DATA 0x106u

enum board_clock_field {
	BOARD_CLOCK_SECONDS,
	BOARD_CLOCK_MINUTES,
	BOARD_CLOCK_HOURS,
	BOARD_CLOCK_WEEKDAY,
	BOARD_CLOCK_DAY,
	BOARD_CLOCK_MONTH,
	BOARD_CLOCK_RESERVED,
	BOARD_CLOCK_YEAR,
	BOARD_CLOCK_FIELDS
};

/*
 * What the board keeps from one request to the next: the values of
 * board_state_keys.h, each a field of 32 bits and before the clock, as the
 * key table checks, then the clock.
 */
struct board_state {
	u32 standby_timeout;
	u32 disk_mask;
	u32 standby_state;
	s32 program_speed;
	s32 actual_speed;
	s32 status;
	u32 celsius;
	u32 last_command_byte;
	u32 served_requests;
	/* a clock field whose pin bit is clear follows the system clock */
	u32 clock_pins;
	u8 clock[BOARD_CLOCK_FIELDS];
};

/* A new board's state: the values of board_state_keys.h, every clock field unpinned. */
void board_state_defaults(struct board_state *state);

/* Per-run rules that make the driver refuse, misreport or write chosen bytes. */
enum board_rule_action {
	BOARD_RULE_REFUSE,
	BOARD_RULE_RESULT,
	BOARD_RULE_REPLY
};

struct board_rule {
	enum board_rule_action action;
	u32 kind; /* the ioctl number */
	bool any_op;
	u32 op;
	s32 value; /* the errno to refuse with, or the result to return */
	u32 reply_size;
	u8 reply[BOARD_RECORD_MAX];
};

#define BOARD_MAX_RULES 16u

struct board_rules {
	unsigned int count;
	struct board_rule rule[BOARD_MAX_RULES];
	bool stop_returns;
};

/* What a request needs of its caller on a board that checks rights. */
enum board_right { BOARD_RIGHT_NONE, BOARD_RIGHT_CHANGE, BOARD_RIGHT_STOP };

/* One request being served: what an operation reads and changes. */
struct board_request {
	u8 *record;
	struct board_state *state;
	const struct board_rules *rules;
	const u8 *clock_now;
	bool halts; /* the board stops: the caller never runs again */
};

/*
 * One operation of the board: the kind and operation code it answers, what
 * it needs of its caller and what it does, which is 0 or the errno of a
 * refusal.
 */
struct board_operation {
	enum board_kind_index kind;
	u32 op; /* ignored for a kind without an operation code */
	enum board_right right;
	int (*serve)(struct board_request *request);
};

/* The operation a record asks for, or NULL for one the board does not have. */
const struct board_operation *
board_operation_find(const struct board_kind *kind, const u8 *record);

struct board_outcome {
	s32 result; /* what ioctl returns: 0, a chosen result, or -1 */
	int error; /* the errno that goes with -1 */
	bool halts; /* the board stops: the caller never runs again */
	bool changed; /* the state is to be kept */
};

/* The kind with this ioctl number, or NULL for none of the board's. */
const struct board_kind *board_kind_by_number(u32 number);

/* The record's operation code; false for a kind that has none. */
bool board_operation_of(const struct board_kind *kind, const u8 *record,
			u32 *op);

enum board_right board_right_needed(const struct board_kind *kind,
				    const u8 *record);

const struct board_rule *board_rule_find(const struct board_rules *rules,
					 enum board_rule_action action,
					 const struct board_kind *kind,
					 const u8 *record);

/*
 * Serves one request on `record`, which holds exactly kind->record_size bytes
 * as the caller sent them and afterwards what the driver replies. `clock_now`
 * is the system clock in record order, for the fields that are not pinned.
 */
struct board_outcome board_step(const struct board_kind *kind, u8 *record,
				struct board_state *state,
				const struct board_rules *rules,
				const u8 clock_now[BOARD_CLOCK_FIELDS]);

#ifdef __cplusplus
}
#endif

#endif /* BOARD_MODEL_H */
