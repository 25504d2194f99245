/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The simulated board's driver as one pure step: a request kind, the record's
 * bytes and the board's state go in; the result, the reply bytes and the new
 * state come out. The text of the boards' controls, state assignments and
 * rules, is read here too. No I/O and nothing of libc but its integer types,
 * so that board-sim's preloaded driver and the emulated board's kernel driver
 * compile this same unit and cannot disagree.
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

/*
 * The errors a rule may name, as Linux numbers them on the boards'
 * architectures (asm-generic); each side checks them against its own.
 */
enum board_errno {
	BOARD_EPERM = 1,
	BOARD_EIO = 5,
	BOARD_ENXIO = 6,
	BOARD_EBADF = 9,
	BOARD_EAGAIN = 11,
	BOARD_EACCES = 13,
	BOARD_EFAULT = 14,
	BOARD_EBUSY = 16,
	BOARD_ENODEV = 19,
	BOARD_EINVAL = 22,
	BOARD_ENOTTY = 25,
	BOARD_ENOSYS = 38,
	BOARD_EOPNOTSUPP = 95,
	BOARD_ETIMEDOUT = 110,
	BOARD_ERRNO_MAX = 4095,
};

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

enum board_operation {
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

/* What the board keeps from one request to the next. */
struct board_state {
	u32 standby_timeout;
	u32 disk_mask;
	u32 standby_state;
	s32 program_speed;
	s32 actual_speed;
	s32 status;
	u32 celsius;
	u32 last_command_byte;
	/* every request served, so overlapping runs can show that none was lost */
	u32 served_requests;
	/* a clock field whose pin bit is clear follows the system clock */
	u32 clock_pins;
	u8 clock[BOARD_CLOCK_FIELDS];
};

enum board_value_type { BOARD_VALUE_U32, BOARD_VALUE_S32, BOARD_VALUE_U8 };

/* The state's settable values by name, for the state file and the controls. */
struct board_state_key {
	const char *name;
	enum board_value_type type;
	size_t offset;
};

#define BOARD_STATE_KEY_COUNT 9u
extern const struct board_state_key board_state_keys[BOARD_STATE_KEY_COUNT];
extern const char *const board_clock_keys[BOARD_CLOCK_FIELDS];

/* Per-run rules that make the driver refuse, misreport or write chosen bytes. */
enum board_rule_action { BOARD_RULE_REFUSE, BOARD_RULE_RESULT, BOARD_RULE_REPLY };

struct board_rule {
	enum board_rule_action action;
	u32 kind;	/* the ioctl number */
	bool any_op;
	u32 op;
	s32 value;	/* the errno to refuse with, or the result to return */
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

struct board_outcome {
	s32 result;	/* what ioctl returns: 0, a chosen result, or -1 */
	int error;	/* the errno that goes with -1 */
	bool halts;	/* the board stops: the caller never runs again */
	bool changed;	/* the state is to be kept */
};

void board_state_defaults(struct board_state *state);

/* Why a control's text was refused; each side words its own message. */
enum board_parse_error {
	BOARD_PARSE_OK,
	BOARD_PARSE_NOT_A_NUMBER,
	/* state assignments */
	BOARD_PARSE_UNKNOWN_KEY,
	BOARD_PARSE_CLOCK_NOT_SYSTEM,
	BOARD_PARSE_OUT_OF_RANGE,	/* not a number in the key's range */
	/* rules */
	BOARD_PARSE_NOT_A_RULE,		/* no '=' */
	BOARD_PARSE_UNKNOWN_KIND,
	BOARD_PARSE_BAD_OPERATION,
	BOARD_PARSE_NO_OPERATION,	/* an operation on a kind that has none */
	BOARD_PARSE_UNKNOWN_ERRNO,
	BOARD_PARSE_ERRNO_RANGE,
	BOARD_PARSE_RESULT_RANGE,
	BOARD_PARSE_RESULT_REFUSAL,	/* -1, which needs an errno */
	BOARD_PARSE_REPLY_SIZE,
	BOARD_PARSE_REPLY_HEX,
};

/*
 * The whole text as decimal or 0x hexadecimal, with an optional minus sign,
 * of at most 32 bits' magnitude.
 */
enum board_parse_error board_parse_number(const char *text, s64 *value);

/*
 * Sets the value of `key` from its text, or with "clock" and "system" lets
 * every clock field follow the system clock again. Nothing changes on error.
 */
enum board_parse_error board_state_assign(struct board_state *state,
					  const char *key, const char *value);

/* The errno of an E... name the rules accept, or 0 for none. */
int board_errno_by_name(const char *name);

/*
 * One rule item, KIND[:OP]=VALUE: KIND a kind's name or a request number, OP
 * a number, VALUE an errno (by name or 1 to 4095) to refuse with, a result
 * other than -1, or 1 to 16 bytes in hex to reply.
 */
enum board_parse_error board_rule_parse(struct board_rule *rule,
					enum board_rule_action action,
					const char *item);

/* The first line of the state's text, and room enough for all of it. */
#define BOARD_STATE_HEADER "# board-sim state\n"
#define BOARD_STATE_TEXT_MAX 1024u

/*
 * The state as KEY=VALUE lines after the header, the pinned clock fields
 * last; NUL-terminated and cut to `size`. Returns the length written.
 */
size_t board_state_format(const struct board_state *state, char *text,
			  size_t size);

/* The kind with this ioctl number, or NULL for none of the board's. */
const struct board_kind *board_kind_by_number(u32 number);
/* The kind with this name (not NUL-terminated), or NULL. */
const struct board_kind *board_kind_by_name(const char *name, size_t length);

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
