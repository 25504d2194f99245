/* SPDX-License-Identifier: GPL-2.0-or-later */
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The text of the boards' controls, read and written the same way by
 * board-sim and by the emulated board's kernel driver: state assignments, the
 * state's text, rule items, errno names and the request log's lines. Pure
 * parsers and formatters over NUL-terminated strings; each side words its own
 * messages from the error codes.
 */
#ifndef BOARD_TEXT_H
#define BOARD_TEXT_H

#include "board_model.h"

#ifdef __cplusplus
extern "C" {
#endif

enum board_value_type { BOARD_VALUE_U32, BOARD_VALUE_S32, BOARD_VALUE_U8 };

/* The state's settable values by name, for the state file and the controls. */
struct board_state_key {
	const char *name;
	enum board_value_type type;
	size_t offset;
};

/* Each state key's place in board_state_keys, and their count. */
enum board_state_key_index {
#define BOARD_STATE_KEY(name, type, value) BOARD_KEY_##name,
#include "board_state_keys.h"
#undef BOARD_STATE_KEY
	BOARD_STATE_KEY_COUNT
};

extern const struct board_state_key board_state_keys[BOARD_STATE_KEY_COUNT];
extern const char *const board_clock_keys[BOARD_CLOCK_FIELDS];

/* Why a control's text was refused; each side words its own message. */
enum board_parse_error {
	BOARD_PARSE_OK,
	BOARD_PARSE_NOT_A_NUMBER,
	/* state assignments */
	BOARD_PARSE_UNKNOWN_KEY,
	BOARD_PARSE_CLOCK_NOT_SYSTEM,
	BOARD_PARSE_OUT_OF_RANGE, /* not a number in the key's range */
	/* rules */
	BOARD_PARSE_NOT_A_RULE, /* no '=' */
	BOARD_PARSE_UNKNOWN_KIND,
	BOARD_PARSE_BAD_OPERATION,
	BOARD_PARSE_NO_OPERATION, /* an operation on a kind that has none */
	BOARD_PARSE_UNKNOWN_ERRNO,
	BOARD_PARSE_ERRNO_RANGE,
	BOARD_PARSE_ERRNO_KERNEL, /* one of the kernel's own, 512 to 531 */
	BOARD_PARSE_OPERATION_RANGE, /* more than the kind's code can carry */
	BOARD_PARSE_RESULT_RANGE,
	BOARD_PARSE_RESULT_REFUSAL, /* -1, which needs an errno */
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

/* The kind with this name (not NUL-terminated), or NULL. */
const struct board_kind *board_kind_by_name(const char *name, size_t length);

/* The errno of an E... name the rules accept, or 0 for none. */
int board_errno_by_name(const char *name);

/*
 * One rule item, KIND[:OP]=VALUE: KIND a kind's name or a request number, OP
 * a number its kind's code can carry, VALUE an errno (by name or 1 to 4095,
 * but not the kernel's own) to refuse with, a result other than -1 (-2 to
 * -4095 are errnos, as a kernel's driver returns them), or 1 to 16 bytes in
 * hex to reply.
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

/*
 * The rules of one action as the driver's controls show them, a line each:
 * the kind's number in hex, ":OP" when it names one, and "=VALUE" (the
 * errno or result in decimal, the reply in hex). NUL-terminated and cut to
 * `size`; returns the length written.
 */
size_t board_rules_format(const struct board_rules *rules,
			  enum board_rule_action action, char *text,
			  size_t size);

/* One request as the driver saw it, for the request log. */
struct board_log_entry {
	s32 fd; /* the caller's descriptor, or -1 where the driver sees none */
	s32 pid;
	u32 uid;
	u32 request;
	const u8 *ifreq;
	u32 ifreq_size;
	u64 data; /* ifr_data, the record's address */
	/* the record as received and as replied; record_size 0: not read */
	const u8 *in;
	const u8 *out;
	u32 record_size;
	bool halts;
	s32 result;
	s32 error;
};

/* Room for the longest line of the request log. */
#define BOARD_LOG_LINE_MAX 320u
/* The most of the request log that the emulated board's driver keeps. */
#define BOARD_LOG_MAX (256u * 1024u)

/*
 * The request's line, "ioctl fd=F pid=P uid=U request=0xN ifreq=HEX data=0xA
 * in=HEX out=HEX result=R errno=E", ended by a newline ("result=halt" for a
 * stop the board carries out); NUL-terminated and cut to `size`. Returns the
 * length written.
 */
size_t board_log_format(const struct board_log_entry *entry, char *line,
			size_t size);

#ifdef __cplusplus
}
#endif

#endif /* BOARD_TEXT_H */
