// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The simulated board's driver: one table of request kinds and a pure step
 * over named operations and field offsets. Shared by board-sim and the
 * emulated board's kernel driver.
 */
#include "board_model.h"

const struct board_kind board_kinds[BOARD_KIND_COUNT] = {
	[BOARD_KIND_STANDBY] = { "standby", 0x89F0, 12, BOARD_STANDBY_OP,
				 BOARD_OP_WORD },
	[BOARD_KIND_CLOCK] = { "clock", 0x89F3, 8, 0, BOARD_OP_NONE },
	[BOARD_KIND_TEMPERATURE] = { "temperature", 0x89F5, 4, 0,
				     BOARD_OP_NONE },
	[BOARD_KIND_COMMAND] = { "command", 0x89F9, 8, BOARD_COMMAND_CODE,
				 BOARD_OP_BYTE },
	[BOARD_KIND_SPEED] = { "speed", 0x89FB, 16, BOARD_SPEED_OP,
			       BOARD_OP_BYTE },
};

const struct board_state_key board_state_keys[BOARD_STATE_KEY_COUNT] = {
	{ "standby_timeout", BOARD_VALUE_U32,
	  offsetof(struct board_state, standby_timeout) },
	{ "disk_mask", BOARD_VALUE_U32,
	  offsetof(struct board_state, disk_mask) },
	{ "standby_state", BOARD_VALUE_U32,
	  offsetof(struct board_state, standby_state) },
	{ "program_speed", BOARD_VALUE_S32,
	  offsetof(struct board_state, program_speed) },
	{ "actual_speed", BOARD_VALUE_S32,
	  offsetof(struct board_state, actual_speed) },
	{ "status", BOARD_VALUE_S32, offsetof(struct board_state, status) },
	{ "celsius", BOARD_VALUE_U8, offsetof(struct board_state, celsius) },
	{ "last_command_byte", BOARD_VALUE_U8,
	  offsetof(struct board_state, last_command_byte) },
	{ "served_requests", BOARD_VALUE_U32,
	  offsetof(struct board_state, served_requests) },
};

const char *const board_clock_keys[BOARD_CLOCK_FIELDS] = {
	"clock_seconds", "clock_minutes", "clock_hours",    "clock_weekday",
	"clock_day",     "clock_month",   "clock_reserved", "clock_year",
};

static u32 get_u32(const u8 *record, u32 offset)
{
	return (u32)record[offset] | (u32)record[offset + 1] << 8 |
	       (u32)record[offset + 2] << 16 | (u32)record[offset + 3] << 24;
}

static void put_u32(u8 *record, u32 offset, u32 value)
{
	unsigned int i;

	for (i = 0; i < 4; ++i)
		record[offset + i] = (u8)(value >> (8 * i));
}

static bool same_name(const char *name, const char *text, size_t length)
{
	size_t i;

	for (i = 0; i < length; ++i)
		if (name[i] != text[i] || name[i] == '\0')
			return false;
	return name[length] == '\0';
}

void board_state_defaults(struct board_state *state)
{
	unsigned int i;

	for (i = 0; i < BOARD_CLOCK_FIELDS; ++i)
		state->clock[i] = 0;
	state->clock_pins = 0;
	state->standby_timeout = 10;
	state->disk_mask = 3;
	state->standby_state = 1;
	state->program_speed = 3000;
	state->actual_speed = 2950;
	state->status = 0;
	state->celsius = 41;
	state->last_command_byte = 0;
	state->served_requests = 0;
}

static const struct {
	const char *name;
	int value;
} board_errno_names[] = {
	{ "EPERM", BOARD_EPERM },
	{ "EIO", BOARD_EIO },
	{ "ENXIO", BOARD_ENXIO },
	{ "EBADF", BOARD_EBADF },
	{ "EAGAIN", BOARD_EAGAIN },
	{ "EACCES", BOARD_EACCES },
	{ "EFAULT", BOARD_EFAULT },
	{ "EBUSY", BOARD_EBUSY },
	{ "ENODEV", BOARD_ENODEV },
	{ "EINVAL", BOARD_EINVAL },
	{ "ENOTTY", BOARD_ENOTTY },
	{ "ENOSYS", BOARD_ENOSYS },
	{ "EOPNOTSUPP", BOARD_EOPNOTSUPP },
	{ "ETIMEDOUT", BOARD_ETIMEDOUT },
};

/* The length of the text up to the first `c` or its end. */
static size_t span_to(const char *text, char c)
{
	size_t length = 0;

	while (text[length] != '\0' && text[length] != c)
		++length;
	return length;
}

static bool same_text(const char *name, const char *text)
{
	return same_name(name, text, span_to(text, '\0'));
}

static int digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

static enum board_parse_error parse_number(const char *text, size_t length,
					   s64 *value)
{
	bool negative = length > 0 && text[0] == '-';
	size_t i = negative ? 1 : 0;
	u64 magnitude = 0;
	int base = 10;
	int digit;

	if (i == length || text[i] < '0' || text[i] > '9')
		return BOARD_PARSE_NOT_A_NUMBER;
	if (text[i] == '0' && i + 1 < length &&
	    (text[i + 1] == 'x' || text[i + 1] == 'X')) {
		base = 16;
		i += 2;
		if (i == length)
			return BOARD_PARSE_NOT_A_NUMBER;
	}
	for (; i < length; ++i) {
		digit = digit_value(text[i]);
		if (digit < 0 || digit >= base)
			return BOARD_PARSE_NOT_A_NUMBER;
		magnitude = magnitude * base + digit;
		if (magnitude > 0xFFFFFFFFu)
			return BOARD_PARSE_NOT_A_NUMBER;
	}
	*value = negative ? -(s64)magnitude : (s64)magnitude;
	return BOARD_PARSE_OK;
}

enum board_parse_error board_parse_number(const char *text, s64 *value)
{
	return parse_number(text, span_to(text, '\0'), value);
}

static bool in_range(enum board_value_type type, s64 value)
{
	switch (type) {
	case BOARD_VALUE_U32:
		return value >= 0 && value <= 0xFFFFFFFFll;
	case BOARD_VALUE_S32:
		return value >= -0x80000000ll && value <= 0x7FFFFFFFll;
	case BOARD_VALUE_U8:
		return value >= 0 && value <= 0xFF;
	}
	return false;
}

enum board_parse_error board_state_assign(struct board_state *state,
					  const char *key, const char *value)
{
	s64 number = 0;
	bool is_number = board_parse_number(value, &number) == BOARD_PARSE_OK;
	unsigned int i;

	if (same_text("clock", key)) {
		if (!same_text("system", value))
			return BOARD_PARSE_CLOCK_NOT_SYSTEM;
		state->clock_pins = 0;
		return BOARD_PARSE_OK;
	}
	for (i = 0; i < BOARD_STATE_KEY_COUNT; ++i) {
		const struct board_state_key *entry = &board_state_keys[i];
		u8 *field = (u8 *)state + entry->offset;

		if (!same_text(entry->name, key))
			continue;
		if (!is_number || !in_range(entry->type, number))
			return BOARD_PARSE_OUT_OF_RANGE;
		/* u8 values are kept in a u32 of the state */
		if (entry->type == BOARD_VALUE_S32)
			*(s32 *)field = (s32)number;
		else
			*(u32 *)field = (u32)number;
		return BOARD_PARSE_OK;
	}
	for (i = 0; i < BOARD_CLOCK_FIELDS; ++i) {
		if (!same_text(board_clock_keys[i], key))
			continue;
		if (!is_number || !in_range(BOARD_VALUE_U8, number))
			return BOARD_PARSE_OUT_OF_RANGE;
		state->clock[i] = (u8)number;
		state->clock_pins |= 1u << i;
		return BOARD_PARSE_OK;
	}
	return BOARD_PARSE_UNKNOWN_KEY;
}

int board_errno_by_name(const char *name)
{
	unsigned int i;

	for (i = 0; i < sizeof(board_errno_names) / sizeof(*board_errno_names);
	     ++i)
		if (same_text(board_errno_names[i].name, name))
			return board_errno_names[i].value;
	return 0;
}

static enum board_parse_error parse_errno(const char *text, s32 *value)
{
	s64 number = board_errno_by_name(text);

	if (!number && board_parse_number(text, &number) != BOARD_PARSE_OK)
		return BOARD_PARSE_UNKNOWN_ERRNO;
	if (number < 1 || number > BOARD_ERRNO_MAX)
		return BOARD_PARSE_ERRNO_RANGE;
	*value = (s32)number;
	return BOARD_PARSE_OK;
}

static enum board_parse_error parse_result(const char *text, s32 *value)
{
	s64 number = 0;

	if (board_parse_number(text, &number) != BOARD_PARSE_OK ||
	    !in_range(BOARD_VALUE_S32, number))
		return BOARD_PARSE_RESULT_RANGE;
	/* a kernel's -1 always carries an errno */
	if (number == -1)
		return BOARD_PARSE_RESULT_REFUSAL;
	*value = (s32)number;
	return BOARD_PARSE_OK;
}

static enum board_parse_error parse_reply(const char *text,
					  struct board_rule *rule)
{
	size_t length = span_to(text, '\0');
	size_t i;

	if (length == 0 || length % 2 != 0 || length / 2 > BOARD_RECORD_MAX)
		return BOARD_PARSE_REPLY_SIZE;
	for (i = 0; i < length; i += 2) {
		int high = digit_value(text[i]);
		int low = digit_value(text[i + 1]);

		if (high < 0 || low < 0)
			return BOARD_PARSE_REPLY_HEX;
		rule->reply[i / 2] = (u8)(high * 16 + low);
	}
	rule->reply_size = (u32)(length / 2);
	return BOARD_PARSE_OK;
}

enum board_parse_error board_rule_parse(struct board_rule *rule,
					enum board_rule_action action,
					const char *item)
{
	size_t head = span_to(item, '=');
	size_t name = span_to(item, ':');
	const char *value = item + head + 1;
	const struct board_kind *kind;
	s64 number = 0;
	unsigned int i;

	if (item[head] != '=')
		return BOARD_PARSE_NOT_A_RULE;
	if (name > head)
		name = head;
	rule->action = action;
	rule->kind = 0;
	rule->any_op = name == head;
	rule->op = 0;
	rule->value = 0;
	rule->reply_size = 0;
	for (i = 0; i < BOARD_RECORD_MAX; ++i)
		rule->reply[i] = 0;
	kind = board_kind_by_name(item, name);
	if (kind) {
		rule->kind = kind->number;
	} else {
		if (parse_number(item, name, &number) != BOARD_PARSE_OK ||
		    number < 0)
			return BOARD_PARSE_UNKNOWN_KIND;
		rule->kind = (u32)number;
	}
	if (!rule->any_op) {
		if (parse_number(item + name + 1, head - name - 1, &number) !=
		    BOARD_PARSE_OK || number < 0)
			return BOARD_PARSE_BAD_OPERATION;
		kind = board_kind_by_number(rule->kind);
		if (kind && kind->op_width == BOARD_OP_NONE)
			return BOARD_PARSE_NO_OPERATION;
		rule->op = (u32)number;
	}
	switch (action) {
	case BOARD_RULE_REFUSE:
		return parse_errno(value, &rule->value);
	case BOARD_RULE_RESULT:
		return parse_result(value, &rule->value);
	case BOARD_RULE_REPLY:
		return parse_reply(value, rule);
	}
	return BOARD_PARSE_NOT_A_RULE;
}

/* Appends `piece` to the text, as much of it as fits before the NUL. */
static size_t put_text(char *text, size_t size, size_t used, const char *piece)
{
	for (; *piece != '\0' && used + 1 < size; ++piece)
		text[used++] = *piece;
	return used;
}

static size_t put_line(char *text, size_t size, size_t used, const char *key,
		       s64 value)
{
	char digits[12];
	unsigned int count = 0;
	u64 magnitude = value < 0 ? -(u64)value : (u64)value;

	used = put_text(text, size, used, key);
	used = put_text(text, size, used, "=");
	if (value < 0)
		used = put_text(text, size, used, "-");
	/* the values have 32 bits: no 64-bit division is needed */
	do {
		u32 low = (u32)magnitude;

		digits[count++] = (char)('0' + low % 10);
		magnitude = low / 10;
	} while (magnitude);
	while (count > 0 && used + 1 < size)
		text[used++] = digits[--count];
	return put_text(text, size, used, "\n");
}

size_t board_state_format(const struct board_state *state, char *text,
			  size_t size)
{
	size_t used;
	unsigned int i;

	if (size == 0)
		return 0;
	used = put_text(text, size, 0, BOARD_STATE_HEADER);
	for (i = 0; i < BOARD_STATE_KEY_COUNT; ++i) {
		const struct board_state_key *entry = &board_state_keys[i];
		const u8 *field = (const u8 *)state + entry->offset;

		used = put_line(text, size, used, entry->name,
				entry->type == BOARD_VALUE_S32 ?
					(s64)*(const s32 *)field :
					(s64)*(const u32 *)field);
	}
	for (i = 0; i < BOARD_CLOCK_FIELDS; ++i)
		if (state->clock_pins & (1u << i))
			used = put_line(text, size, used, board_clock_keys[i],
					state->clock[i]);
	text[used] = '\0';
	return used;
}

const struct board_kind *board_kind_by_number(u32 number)
{
	unsigned int i;

	for (i = 0; i < BOARD_KIND_COUNT; ++i)
		if (board_kinds[i].number == number)
			return &board_kinds[i];
	return NULL;
}

const struct board_kind *board_kind_by_name(const char *name, size_t length)
{
	unsigned int i;

	for (i = 0; i < BOARD_KIND_COUNT; ++i)
		if (same_name(board_kinds[i].name, name, length))
			return &board_kinds[i];
	return NULL;
}

bool board_operation_of(const struct board_kind *kind, const u8 *record,
			u32 *op)
{
	switch (kind->op_width) {
	case BOARD_OP_BYTE:
		*op = record[kind->op_offset];
		return true;
	case BOARD_OP_WORD:
		*op = get_u32(record, kind->op_offset);
		return true;
	case BOARD_OP_NONE:
		break;
	}
	return false;
}

enum board_right board_right_needed(const struct board_kind *kind,
				    const u8 *record)
{
	u32 op = 0;

	if (!board_operation_of(kind, record, &op))
		return BOARD_RIGHT_NONE;
	switch (kind - board_kinds) {
	case BOARD_KIND_STANDBY:
		return op == BOARD_STANDBY_SET_TIMEOUT ? BOARD_RIGHT_CHANGE :
							 BOARD_RIGHT_NONE;
	case BOARD_KIND_SPEED:
		return op == BOARD_SPEED_SET ? BOARD_RIGHT_CHANGE :
					       BOARD_RIGHT_NONE;
	case BOARD_KIND_COMMAND:
		if (op == BOARD_COMMAND_SET_BYTE)
			return BOARD_RIGHT_CHANGE;
		return op == BOARD_COMMAND_STOP ? BOARD_RIGHT_STOP :
						  BOARD_RIGHT_NONE;
	default:
		return BOARD_RIGHT_NONE;
	}
}

const struct board_rule *board_rule_find(const struct board_rules *rules,
					 enum board_rule_action action,
					 const struct board_kind *kind,
					 const u8 *record)
{
	unsigned int i;
	u32 op = 0;
	bool has_op = board_operation_of(kind, record, &op);

	for (i = 0; i < rules->count && i < BOARD_MAX_RULES; ++i) {
		const struct board_rule *rule = &rules->rule[i];

		if (rule->action == action && rule->kind == kind->number &&
		    (rule->any_op || (has_op && rule->op == op)))
			return rule;
	}
	return NULL;
}

/* Carries out one request on the board; 0 or the errno of a refusal. */
static int serve(const struct board_kind *kind, u8 *record,
		 struct board_state *state, const struct board_rules *rules,
		 const u8 *clock_now, bool *halts)
{
	unsigned int field;
	u32 op = 0;

	board_operation_of(kind, record, &op);
	switch (kind - board_kinds) {
	case BOARD_KIND_STANDBY:
		switch (op) {
		case BOARD_STANDBY_SET_TIMEOUT:
			state->standby_timeout =
				get_u32(record, BOARD_STANDBY_VALUE);
			return 0;
		case BOARD_STANDBY_GET_DISKS:
			put_u32(record, BOARD_STANDBY_VALUE, state->disk_mask);
			return 0;
		case BOARD_STANDBY_GET_STATE:
			put_u32(record, BOARD_STANDBY_VALUE,
				state->standby_state);
			return 0;
		}
		return BOARD_EINVAL;
	case BOARD_KIND_SPEED:
		switch (op) {
		case BOARD_SPEED_SET:
			state->program_speed =
				(s32)get_u32(record, BOARD_SPEED_PROGRAM);
			return 0;
		case BOARD_SPEED_GET:
			put_u32(record, BOARD_SPEED_PROGRAM,
				(u32)state->program_speed);
			put_u32(record, BOARD_SPEED_ACTUAL,
				(u32)state->actual_speed);
			put_u32(record, BOARD_SPEED_STATUS, (u32)state->status);
			return 0;
		}
		return BOARD_EINVAL;
	case BOARD_KIND_CLOCK:
		for (field = 0; field < BOARD_CLOCK_FIELDS; ++field)
			record[field] = (state->clock_pins & (1u << field)) ?
						state->clock[field] :
						clock_now[field];
		return 0;
	case BOARD_KIND_TEMPERATURE:
		record[BOARD_TEMPERATURE_CELSIUS] = (u8)state->celsius;
		return 0;
	case BOARD_KIND_COMMAND:
		if (op == BOARD_COMMAND_SET_BYTE) {
			state->last_command_byte =
				get_u32(record, BOARD_COMMAND_DATA) & 0xFF;
			return 0;
		}
		if (op == BOARD_COMMAND_STOP &&
		    get_u32(record, BOARD_COMMAND_DATA) == BOARD_STOP_DATA) {
			*halts = !rules->stop_returns;
			return 0;
		}
		return BOARD_EINVAL;
	}
	return BOARD_EOPNOTSUPP;
}

struct board_outcome board_step(const struct board_kind *kind, u8 *record,
				struct board_state *state,
				const struct board_rules *rules,
				const u8 clock_now[BOARD_CLOCK_FIELDS])
{
	struct board_outcome outcome = { 0, 0, false, false };
	const struct board_rule *reply =
		board_rule_find(rules, BOARD_RULE_REPLY, kind, record);
	const struct board_rule *refuse =
		board_rule_find(rules, BOARD_RULE_REFUSE, kind, record);
	const struct board_rule *result =
		board_rule_find(rules, BOARD_RULE_RESULT, kind, record);
	u32 i;

	if (refuse) {
		outcome.result = -1;
		outcome.error = refuse->value;
	} else {
		int error = serve(kind, record, state, rules, clock_now,
				  &outcome.halts);

		if (error) {
			outcome.result = -1;
			outcome.error = error;
		} else {
			++state->served_requests;
			outcome.changed = true;
			if (result)
				outcome.result = result->value;
		}
	}
	/*
	 * A reply rule replaces what the driver writes, also on a refusal: a
	 * driver may scribble on the record before it fails.
	 */
	if (reply)
		for (i = 0; i < reply->reply_size && i < kind->record_size; ++i)
			record[i] = reply->reply[i];
	return outcome;
}
