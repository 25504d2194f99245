// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The simulated board's driver: one table of request kinds, one table of the
 * operations they carry and a pure step over them. Shared by board-sim and
 * the emulated board's kernel driver.
 */
#include "board_model.h"

// Serves one board request at a time on a raw record, against a state and rules that the caller
// owns. board_step leads: it finds the operation and the first matching rule of each action, lets
// a refusal or the operation's handler decide the error, then applies the result and reply rules.
// Handlers take all they need from struct board_request, answer in the record itself and return 0
// or an errno number. The tables are constant, so only board_state carries anything from one
// request to the next. A kind must point into board_kinds, as board_kind_by_number returns it,
// because board_operation_find compares addresses.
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

/* The kernel's checkpatch wants each designator on a line of its own. */
/* clang-format off */
const struct board_errno_entry board_errnos[BOARD_ERRNO_COUNT] = {
#define BOARD_ERRNO(name, number) \
	[BOARD_E##name] = { "E" #name, number },
#include "board_errnos.h"
#undef BOARD_ERRNO
};

/* clang-format on */

static u32 get_u32(const u8 *record, u32 offset)
{
	// Lowest byte first on any host and at any alignment: 78 56 34 12 gives 0x12345678. Each byte
	// is widened before its shift, as a plain int could overflow at 24.
	return (u32)record[offset] | (u32)record[offset + 1] << 8 |
	       (u32)record[offset + 2] << 16 | (u32)record[offset + 3] << 24;
}

static void put_u32(u8 *record, u32 offset, u32 value)
{
	unsigned int i;

	for (i = 0; i < 4; ++i)
		record[offset + i] = (u8)(value >> (8 * i));
}

// A member that board_state_keys.h does not list starts at zero, as C initializes it.
static const struct board_state board_new_state = {
#define BOARD_STATE_KEY(name, type, value) .name = (value),
#include "board_state_keys.h"
#undef BOARD_STATE_KEY
};

void board_state_defaults(struct board_state *state)
{
	*state = board_new_state;
}

static int set_standby_timeout(struct board_request *request)
{
	request->state->standby_timeout =
		get_u32(request->record, BOARD_STANDBY_VALUE);
	return 0;
}

static int get_disks(struct board_request *request)
{
	// The answer goes to the same place that set_standby_timeout reads its value from, over
	// whatever the caller put there.
	put_u32(request->record, BOARD_STANDBY_VALUE,
		request->state->disk_mask);
	return 0;
}

static int get_standby_state(struct board_request *request)
{
	put_u32(request->record, BOARD_STANDBY_VALUE,
		request->state->standby_state);
	return 0;
}

static int set_speed(struct board_request *request)
{
	// The cast keeps a negative speed: 0xFFFFFFFF is stored as -1, and get_speed writes it back as
	// the same four bytes. The actual speed does not follow the one set here.
	request->state->program_speed =
		(s32)get_u32(request->record, BOARD_SPEED_PROGRAM);
	return 0;
}

static int get_speed(struct board_request *request)
{
	const struct board_state *state = request->state;

	put_u32(request->record, BOARD_SPEED_PROGRAM,
		(u32)state->program_speed);
	put_u32(request->record, BOARD_SPEED_ACTUAL, (u32)state->actual_speed);
	put_u32(request->record, BOARD_SPEED_STATUS, (u32)state->status);
	return 0;
}

static int read_clock(struct board_request *request)
{
	const struct board_state *state = request->state;
	unsigned int field;

	// A pinned field comes from the state, the others from the caller's clock: with clock_pins
	// 0x05, fields 0 and 2 are the state's.
	for (field = 0; field < BOARD_CLOCK_FIELDS; ++field)
		request->record[field] = (state->clock_pins & (1u << field)) ?
						 state->clock[field] :
						 request->clock_now[field];
	return 0;
}

static int read_temperature(struct board_request *request)
{
	request->record[BOARD_TEMPERATURE_CELSIUS] =
		(u8)request->state->celsius;
	return 0;
}

static int set_byte(struct board_request *request)
{
	// Only the low byte counts: data 0x1234 is kept as 0x34.
	request->state->last_command_byte =
		get_u32(request->record, BOARD_COMMAND_DATA) & 0xFF;
	return 0;
}

static int stop(struct board_request *request)
{
	if (get_u32(request->record, BOARD_COMMAND_DATA) != BOARD_STOP_DATA)
		return board_errnos[BOARD_EINVAL].number;
	// board_step passes this on only when the request succeeds, so a refused stop never halts.
	request->halts = !request->rules->stop_returns;
	return 0;
}

/* Every operation of the board, once: what it answers, needs and does. */
static const struct board_operation board_operations[] = {
	{ BOARD_KIND_STANDBY, BOARD_STANDBY_SET_TIMEOUT, BOARD_RIGHT_CHANGE,
	  set_standby_timeout },
	{ BOARD_KIND_STANDBY, BOARD_STANDBY_GET_DISKS, BOARD_RIGHT_NONE,
	  get_disks },
	{ BOARD_KIND_STANDBY, BOARD_STANDBY_GET_STATE, BOARD_RIGHT_NONE,
	  get_standby_state },
	{ BOARD_KIND_SPEED, BOARD_SPEED_SET, BOARD_RIGHT_CHANGE, set_speed },
	{ BOARD_KIND_SPEED, BOARD_SPEED_GET, BOARD_RIGHT_NONE, get_speed },
	{ BOARD_KIND_CLOCK, 0, BOARD_RIGHT_NONE, read_clock },
	{ BOARD_KIND_TEMPERATURE, 0, BOARD_RIGHT_NONE, read_temperature },
	{ BOARD_KIND_COMMAND, BOARD_COMMAND_SET_BYTE, BOARD_RIGHT_CHANGE,
	  set_byte },
	/* the right goes with the code: a stop with other data is refused */
	{ BOARD_KIND_COMMAND, BOARD_COMMAND_STOP, BOARD_RIGHT_STOP, stop },
};

const struct board_kind *board_kind_by_number(u32 number)
{
	unsigned int i;

	for (i = 0; i < BOARD_KIND_COUNT; ++i)
		if (board_kinds[i].number == number)
			return &board_kinds[i];
	return NULL;
}

bool board_operation_of(const struct board_kind *kind, const u8 *record,
			u32 *op)
{
	// Without an operation `op` is left untouched, so callers set it beforehand and look at the
	// returned flag.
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

const struct board_operation *
board_operation_find(const struct board_kind *kind, const u8 *record)
{
	u32 op = 0;
	bool has_op = board_operation_of(kind, record, &op);
	unsigned int i;

	for (i = 0; i < sizeof(board_operations) / sizeof(*board_operations);
	     ++i) {
		const struct board_operation *operation = &board_operations[i];

		// A kind without an operation code takes its first row in the table, whatever the record
		// holds; with a code, the row must match it exactly.
		if (&board_kinds[operation->kind] == kind &&
		    (!has_op || operation->op == op))
			return operation;
	}
	return NULL;
}

enum board_right board_right_needed(const struct board_kind *kind,
				    const u8 *record)
{
	const struct board_operation *operation =
		board_operation_find(kind, record);

	// An operation not in the table needs no right, because board_step runs nothing for it and
	// gives an error.
	return operation ? operation->right : BOARD_RIGHT_NONE;
}

const struct board_rule *board_rule_find(const struct board_rules *rules,
					 enum board_rule_action action,
					 const struct board_kind *kind,
					 const u8 *record)
{
	unsigned int i;
	u32 op = 0;
	bool has_op = board_operation_of(kind, record, &op);

	// The first match wins, so the order of the rules matters. The second bound keeps a too large
	// count inside the array.
	for (i = 0; i < rules->count && i < BOARD_MAX_RULES; ++i) {
		const struct board_rule *rule = &rules->rule[i];

		// For a kind without an operation code only an any_op rule can match.
		if (rule->action == action && rule->kind == kind->number &&
		    (rule->any_op || (has_op && rule->op == op)))
			return rule;
	}
	return NULL;
}

struct board_outcome board_step(const struct board_kind *kind, u8 *record,
				struct board_state *state,
				const struct board_rules *rules,
				const u8 clock_now[BOARD_CLOCK_FIELDS])
{
	struct board_outcome outcome = { 0, 0, false, false };
	// The operation and the rules are all looked up before the handler runs, as it may write over
	// the record they are chosen by.
	const struct board_operation *operation =
		board_operation_find(kind, record);
	const struct board_rule *reply =
		board_rule_find(rules, BOARD_RULE_REPLY, kind, record);
	const struct board_rule *refuse =
		board_rule_find(rules, BOARD_RULE_REFUSE, kind, record);
	const struct board_rule *result =
		board_rule_find(rules, BOARD_RULE_RESULT, kind, record);
	struct board_request request = { record, state, rules, clock_now,
					 false };
	// Stands when no rule refuses and the table has no such operation. A refuse rule goes first,
	// so the handler does not run and the state stays as it was.
	int error = board_errnos[BOARD_EINVAL].number;
	u32 i;

	if (refuse)
		error = refuse->value;
	else if (operation)
		error = operation->serve(&request);
	if (error) {
		outcome.result = -1;
		outcome.error = error;
	} else {
		// Every served request counts, so even a plain read changes the state and sets `changed`.
		++state->served_requests;
		outcome.changed = true;
		outcome.halts = request.halts;
		// The handler has already run, so a result rule alters only what the caller sees, not the
		// state. A value of -22 becomes result -1 with error 22; a positive value is passed on as
		// it is.
		if (result)
			outcome.result = result->value;
		/* as a kernel gives it: -2 to -4095 from a driver is an errno */
		if (outcome.result < 0 && outcome.result >= -BOARD_ERRNO_MAX) {
			outcome.error = -outcome.result;
			outcome.result = -1;
		}
	}
	/*
	 * A reply rule replaces what the driver writes, also on a refusal: a
	 * driver may scribble on the record before it fails.
	 */
	if (reply)
		for (i = 0; i < reply->reply_size && i < kind->record_size; ++i)
			record[i] = reply->reply[i];
	// Bytes past a short reply keep what the handler or the caller left in them, and a reply
	// longer than the record is cut to it.
	return outcome;
}
