// SPDX-License-Identifier: GPL-2.0-or-later
/* SPDX-FileCopyrightText: 2026 The board-tools authors */
/*
 * The text of the boards' controls: parsers that refuse with a reason and
 * formatters that cut to their room. Shared by board-sim and the emulated
 * board's kernel driver.
 */
#include "board_text.h"

#ifdef __KERNEL__
#include <linux/build_bug.h>
#else
#include <assert.h>
#endif

/* The kernel's checkpatch wants each designator on a line of its own. */
/* clang-format off */
const struct board_state_key board_state_keys[BOARD_STATE_KEY_COUNT] = {
#define BOARD_STATE_KEY(name, type, value) \
	[BOARD_KEY_##name] = { #name, BOARD_VALUE_##type, \
			       offsetof(struct board_state, name) },
#include "board_state_keys.h"
#undef BOARD_STATE_KEY
};

/* clang-format on */

/* Every value of the state but its clock has its key, and none is kept unread. */
static_assert(offsetof(struct board_state, clock_pins) ==
		      BOARD_STATE_KEY_COUNT * sizeof(u32),
	      "a state value has no key");

// In the order of enum board_clock_field, so one index serves the key, the byte in `clock` and the
// bit in `clock_pins`: "clock_day" is entry 4 and its pin is 0x10.
const char *const board_clock_keys[BOARD_CLOCK_FIELDS] = {
	"clock_seconds", "clock_minutes", "clock_hours",    "clock_weekday",
	"clock_day",	 "clock_month",	  "clock_reserved", "clock_year",
};

// Compares a NUL-terminated name with `length` bytes of text that need no NUL. The test for '\0'
// inside the loop stops a short name from being read past its end, and the last test refuses a
// name that merely starts with the text.
static bool same_name(const char *name, const char *text, size_t length)
{
	size_t i;

	for (i = 0; i < length; ++i)
		if (name[i] != text[i] || name[i] == '\0')
			return false;
	return name[length] == '\0';
}

const struct board_kind *board_kind_by_name(const char *name, size_t length)
{
	unsigned int i;

	for (i = 0; i < BOARD_KIND_COUNT; ++i)
		if (same_name(board_kinds[i].name, name, length))
			return &board_kinds[i];
	return NULL;
}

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

// Takes hex letters in either case whatever the base; parse_number compares the result with its
// own base, so the 'a' of "1a" is refused in decimal there.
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

// Reads exactly `length` bytes, so board_rule_parse can hand it a piece of an item. Leading zeros
// do not mean octal: "010" is 10, and "-0x10" is -16. `value` is written only on success.
static enum board_parse_error parse_number(const char *text, size_t length,
					   s64 *value)
{
	bool negative = length > 0 && text[0] == '-';
	size_t i = negative ? 1 : 0;
	u64 magnitude = 0;
	int base = 10;
	int digit;

	// The first character must be a decimal digit, which refuses the empty text, a lone "-", a
	// plus sign and leading blanks.
	if (i == length || text[i] < '0' || text[i] > '9')
		return BOARD_PARSE_NOT_A_NUMBER;
	if (text[i] == '0' && i + 1 < length &&
	    (text[i + 1] == 'x' || text[i + 1] == 'X')) {
		base = 16;
		i += 2;
		// "0x" without a digit after it would otherwise pass as zero.
		if (i == length)
			return BOARD_PARSE_NOT_A_NUMBER;
	}
	for (; i < length; ++i) {
		digit = digit_value(text[i]);
		if (digit < 0 || digit >= base)
			return BOARD_PARSE_NOT_A_NUMBER;
		magnitude = magnitude * base + digit;
		// Checked after each digit, so the magnitude is at most 0xFFFFFFFF before the next step
		// and the 64-bit product cannot wrap. 4294967295 passes; 4294967296 is refused at its last
		// digit.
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

// parse_number bounds only the magnitude, so values down to -4294967295 arrive here and both ends
// of each range need their test.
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
	// Parsed before the key is known, but a failure counts only once a key that takes a number has
	// matched. So "clock=system" works, and an unknown key is reported as such even when its value
	// is bad too.
	bool is_number = board_parse_number(value, &number) == BOARD_PARSE_OK;
	unsigned int i;

	if (same_text("clock", key)) {
		if (!same_text("system", value))
			return BOARD_PARSE_CLOCK_NOT_SYSTEM;
		// Clears the pins alone. The old bytes stay in `clock`, unused until their field is
		// assigned and pinned again.
		state->clock_pins = 0;
		return BOARD_PARSE_OK;
	}
	for (i = 0; i < BOARD_STATE_KEY_COUNT; ++i) {
		const struct board_state_key *entry = &board_state_keys[i];
		// The table's offset leads to the field, so a new entry in board_state_keys.h needs no
		// code here.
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
		// Value and pin are set together: "clock_hours" with "7" stores 7 in clock[2] and sets bit
		// 0x4, after which that field no longer follows the system clock.
		state->clock[i] = (u8)number;
		state->clock_pins |= 1u << i;
		return BOARD_PARSE_OK;
	}
	return BOARD_PARSE_UNKNOWN_KEY;
}

int board_errno_by_name(const char *name)
{
	unsigned int i;

	for (i = 0; i < BOARD_ERRNO_COUNT; ++i)
		if (same_text(board_errnos[i].name, name))
			return board_errnos[i].number;
	return 0;
}

static enum board_parse_error parse_errno(const char *text, s32 *value)
{
	// Names go first. Zero means that no name matched, so the text is then tried as a number; the
	// text "0" therefore gets as far as the range check and fails there.
	s64 number = board_errno_by_name(text);

	if (!number && board_parse_number(text, &number) != BOARD_PARSE_OK)
		return BOARD_PARSE_UNKNOWN_ERRNO;
	if (number < 1 || number > BOARD_ERRNO_MAX)
		return BOARD_PARSE_ERRNO_RANGE;
	if (number >= BOARD_ERRNO_KERNEL_FIRST &&
	    number <= BOARD_ERRNO_KERNEL_LAST)
		return BOARD_PARSE_ERRNO_KERNEL;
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
	// A negative result stands for an errno, so the kernel's own range is mirrored here: -512 to
	// -531 are refused, while -22 and -532 pass.
	if (number <= -BOARD_ERRNO_KERNEL_FIRST &&
	    number >= -BOARD_ERRNO_KERNEL_LAST)
		return BOARD_PARSE_ERRNO_KERNEL;
	*value = (s32)number;
	return BOARD_PARSE_OK;
}

static enum board_parse_error parse_reply(const char *text,
					  struct board_rule *rule)
{
	size_t length = span_to(text, '\0');
	size_t i;

	// Two digits make a byte, so 2 to 32 digits are accepted. The even length also keeps text[i +
	// 1] below within the text.
	if (length == 0 || length % 2 != 0 || length / 2 > BOARD_RECORD_MAX)
		return BOARD_PARSE_REPLY_SIZE;
	for (i = 0; i < length; i += 2) {
		int high = digit_value(text[i]);
		int low = digit_value(text[i + 1]);

		if (high < 0 || low < 0)
			return BOARD_PARSE_REPLY_HEX;
		// "a5" gives 10 * 16 + 5 = 165. Bytes before a bad digit are already stored when the error
		// is returned, but `reply_size` is still 0 then.
		rule->reply[i / 2] = (u8)(high * 16 + low);
	}
	rule->reply_size = (u32)(length / 2);
	return BOARD_PARSE_OK;
}

// Cuts the item at its first '=' and first ':'. In "0x89F0:1=22", `name` is 6 and `head` is 8, so
// the kind is the first six characters, the operation "1" and the value "22". The rule is filled
// in as parsing goes on, so after an error it is only partly set and must not be used.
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

	// span_to stops at the NUL when there is no '='; `value` may be read only after this test.
	if (item[head] != '=')
		return BOARD_PARSE_NOT_A_RULE;
	// A ':' after the '=', or none at all, does not name an operation. Both cases make `name`
	// equal `head`, which sets `any_op`.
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
		// The name has priority over the number. An empty kind, as in "=5", fails here because
		// parse_number wants a digit.
		if (parse_number(item, name, &number) != BOARD_PARSE_OK ||
		    number < 0)
			return BOARD_PARSE_UNKNOWN_KIND;
		rule->kind = (u32)number;
	}
	if (!rule->any_op) {
		if (parse_number(item + name + 1, head - name - 1, &number) !=
			    BOARD_PARSE_OK ||
		    number < 0)
			return BOARD_PARSE_BAD_OPERATION;
		// Looked up again by number, so a kind given as a number meets the same operation checks
		// as one given by name. A number that belongs to no kind skips them and may carry any
		// operation of 32 bits.
		kind = board_kind_by_number(rule->kind);
		if (kind && kind->op_width == BOARD_OP_NONE)
			return BOARD_PARSE_NO_OPERATION;
		if (kind && kind->op_width == BOARD_OP_BYTE && number > 0xFF)
			return BOARD_PARSE_OPERATION_RANGE;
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
	// One byte stays free for the NUL. This holds only if `used` starts below `size`, which is why
	// the formatters return early when `size` is 0.
	for (; *piece != '\0' && used + 1 < size; ++piece)
		text[used++] = *piece;
	return used;
}

/* Appends a number of at most 32 bits' magnitude in decimal. */
static size_t put_decimal(char *text, size_t size, size_t used, s64 value)
{
	char digits[12];
	unsigned int count = 0;
	u32 magnitude = (u32)(value < 0 ? -(u64)value : (u64)value);

	if (value < 0)
		used = put_text(text, size, used, "-");
	/* 32-bit arithmetic: a 32-bit kernel has no 64-bit division */
	do {
		// Digits come out lowest first and are written back in reverse: 150 is stored as "051".
		// The largest magnitude, 4294967295, needs 10 of the 12 places.
		digits[count++] = (char)('0' + magnitude % 10);
		magnitude /= 10;
	} while (magnitude);
	while (count > 0 && used + 1 < size)
		text[used++] = digits[--count];
	return used;
}

/* Appends the bytes in lower-case hex, as much as fits before the NUL. */
static size_t put_hex(char *text, size_t size, size_t used, const u8 *bytes,
		      u32 length)
{
	static const char digits[] = "0123456789abcdef";
	u32 i;

	// Bytes go in whole or not at all, so a cut text does not end in half a byte.
	for (i = 0; i < length && used + 2 < size; ++i) {
		text[used++] = digits[bytes[i] >> 4];
		text[used++] = digits[bytes[i] & 0xF];
	}
	return used;
}

/* Appends 0x and a number in hex, without leading zeros. */
static size_t put_address(char *text, size_t size, size_t used, u64 value)
{
	static const char digits[] = "0123456789abcdef";
	int shift = 60;

	used = put_text(text, size, used, "0x");
	// Skips zero digits but stops at the last one, so 0 gives "0x0". For 0x89F0 the shift falls
	// from 60 to 12 and four digits follow.
	while (shift > 0 && !((value >> shift) & 0xF))
		shift -= 4;
	for (; shift >= 0 && used + 1 < size; shift -= 4)
		text[used++] = digits[(value >> shift) & 0xF];
	return used;
}

static size_t put_line(char *text, size_t size, size_t used, const char *key,
		       s64 value)
{
	used = put_text(text, size, used, key);
	used = put_text(text, size, used, "=");
	used = put_decimal(text, size, used, value);
	return put_text(text, size, used, "\n");
}

/* u8 values are kept in a u32 of the state */
static s64 key_value(const struct board_state *state,
		     const struct board_state_key *entry)
{
	const u8 *field = (const u8 *)state + entry->offset;
	const s32 *signed_field = (const s32 *)field;
	const u32 *unsigned_field = (const u32 *)field;

	// Read through the signed type, or a speed of -5 would be printed as 4294967291.
	if (entry->type == BOARD_VALUE_S32)
		return *signed_field;
	return *unsigned_field;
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

		used = put_line(text, size, used, entry->name,
				key_value(state, entry));
	}
	// An unpinned field is left out because assigning its key would pin it; a state read back from
	// this text then still follows the system clock there.
	for (i = 0; i < BOARD_CLOCK_FIELDS; ++i)
		if (state->clock_pins & (1u << i))
			used = put_line(text, size, used, board_clock_keys[i],
					state->clock[i]);
	text[used] = '\0';
	return used;
}

size_t board_rules_format(const struct board_rules *rules,
			  enum board_rule_action action, char *text,
			  size_t size)
{
	size_t used = 0;
	unsigned int i;

	if (size == 0)
		return 0;
	// Bounded by the array as well as by `count`. Rules keep their stored order, and an action
	// without rules gives an empty text.
	for (i = 0; i < rules->count && i < BOARD_MAX_RULES; ++i) {
		const struct board_rule *rule = &rules->rule[i];

		if (rule->action != action)
			continue;
		used = put_address(text, size, used, rule->kind);
		if (!rule->any_op) {
			used = put_text(text, size, used, ":");
			used = put_decimal(text, size, used, rule->op);
		}
		used = put_text(text, size, used, "=");
		if (action == BOARD_RULE_REPLY)
			used = put_hex(text, size, used, rule->reply,
				       rule->reply_size);
		else
			used = put_decimal(text, size, used, rule->value);
		used = put_text(text, size, used, "\n");
	}
	text[used] = '\0';
	return used;
}

static size_t put_field(char *text, size_t size, size_t used, const char *key,
			s64 value)
{
	used = put_text(text, size, used, " ");
	used = put_text(text, size, used, key);
	used = put_text(text, size, used, "=");
	return put_decimal(text, size, used, value);
}

size_t board_log_format(const struct board_log_entry *entry, char *line,
			size_t size)
{
	size_t used;

	if (size == 0)
		return 0;
	used = put_text(line, size, 0, "ioctl");
	used = put_field(line, size, used, "fd", entry->fd);
	used = put_field(line, size, used, "pid", entry->pid);
	used = put_field(line, size, used, "uid", entry->uid);
	used = put_text(line, size, used, " request=");
	used = put_address(line, size, used, entry->request);
	used = put_text(line, size, used, " ifreq=");
	used = put_hex(line, size, used, entry->ifreq, entry->ifreq_size);
	used = put_text(line, size, used, " data=");
	used = put_address(line, size, used, entry->data);
	if (entry->record_size) {
		used = put_text(line, size, used, " in=");
		used = put_hex(line, size, used, entry->in, entry->record_size);
		used = put_text(line, size, used, " out=");
		used = put_hex(line, size, used, entry->out,
			       entry->record_size);
	}
	if (entry->halts) {
		used = put_text(line, size, used, " result=halt");
	} else {
		used = put_field(line, size, used, "result", entry->result);
		// The errno is shown only beside a result of -1; beside another result the line says
		// errno=0, whatever `error` holds.
		used = put_field(line, size, used, "errno",
				 entry->result == -1 ? entry->error : 0);
	}
	used = put_text(line, size, used, "\n");
	line[used] = '\0';
	return used;
}
