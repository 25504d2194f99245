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
