// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// libFuzzer: the model's text, as its callers hand it over. The first byte
// chooses the entry point; the rest is its text or its bytes. Whatever the
// input, no parser or formatter reads or writes outside its buffers (ASan,
// UBSan), a refused text changes nothing, and what the formatters write reads
// back to the same state and the same rules.
#include "board_model.h"
#include "board_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fault(const char *what, const std::string &detail) {
    fprintf(stderr, "board_text_fuzz: %s: %s\n", what, detail.c_str());
    abort();
}

// The pieces of `text` between `separators`, each as the callers pass it: a
// NUL-terminated string, which ends at the first NUL.
std::vector<std::string> split(const std::string &text, const char *separators) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find_first_of(separators, start);
        std::string piece = text.substr(start, end - start);
        pieces.push_back(piece.c_str());
        if (end == std::string::npos)
            return pieces;
        start = end + 1;
    }
}

// A copy on the heap of exactly its size, so that ASan sees any byte past it.
struct exact {
    explicit exact(const std::string &text) : bytes(new char[text.size() + 1]) {
        memcpy(bytes.get(), text.c_str(), text.size() + 1);
    }
    std::unique_ptr<char[]> bytes;
};

bool same_state(const board_state &a, const board_state &b) {
    return memcmp(&a, &b, sizeof a) == 0;
}

// A state as a state file or a driver can hold it: every field in its range.
board_state state_from_bytes(const uint8_t *data, size_t size) {
    board_state state;
    board_state_defaults(&state);
    memcpy(&state, data, std::min(size, sizeof state));
    state.celsius &= 0xFF;
    state.last_command_byte &= 0xFF;
    state.clock_pins &= (1u << BOARD_CLOCK_FIELDS) - 1;
    return state;
}

std::string formatted_state(const board_state &state) {
    std::vector<char> text(BOARD_STATE_TEXT_MAX);
    const size_t length = board_state_format(&state, text.data(), text.size());
    if (length + 1 >= text.size())
        fault("the state does not fit in BOARD_STATE_TEXT_MAX", text.data());
    return std::string(text.data(), length);
}

// The state's text read back line by line, as the state file is.
board_state state_from_text(const std::string &text) {
    board_state state;
    board_state_defaults(&state);
    for (const std::string &line : split(text, "\n")) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            fault("a state line without '='", line);
        const exact key(line.substr(0, equals));
        const exact value(line.substr(equals + 1));
        if (board_state_assign(&state, key.bytes.get(), value.bytes.get()) != BOARD_PARSE_OK)
            fault("a line of the state's own text is refused", line);
    }
    return state;
}

// The state's text reads back to the same state, and is cut safely to any
// room: NUL-terminated within it, a start of the whole.
void check_state_round_trip(const board_state &state) {
    const std::string text = formatted_state(state);
    if (text.rfind(BOARD_STATE_HEADER, 0) != 0)
        fault("the state's text lacks its header", text);
    // Read back, it shows the same: clock fields that are not pinned are
    // neither kept nor shown, whatever they held.
    if (formatted_state(state_from_text(text)) != text)
        fault("the state's text reads back to another state", text);
    for (size_t room = 0; room <= text.size() + 1; room += 1 + room / 4) {
        std::unique_ptr<char[]> cut(new char[room == 0 ? 1 : room]);
        const size_t length = board_state_format(&state, cut.get(), room);
        if (room == 0 ? length != 0
                      : length >= room || strlen(cut.get()) != length ||
                            text.compare(0, length, cut.get()) != 0)
            fault("the state's text is not cut to its room", std::to_string(room));
    }
}

void state_assignments(const std::string &text) {
    board_state state;
    board_state_defaults(&state);
    for (const std::string &line : split(text, "\n")) {
        const size_t equals = line.find('=');
        const exact key(line.substr(0, equals));
        const exact value(equals == std::string::npos ? "" : line.substr(equals + 1));
        const board_state before = state;
        if (board_state_assign(&state, key.bytes.get(), value.bytes.get()) != BOARD_PARSE_OK &&
            !same_state(state, before))
            fault("a refused assignment changed the state", line);
    }
    check_state_round_trip(state);
}

bool same_rule(const board_rule &a, const board_rule &b) {
    return a.action == b.action && a.kind == b.kind && a.any_op == b.any_op &&
           (a.any_op || a.op == b.op) && a.value == b.value && a.reply_size == b.reply_size &&
           memcmp(a.reply, b.reply, a.reply_size) == 0;
}

// Rule items as the controls take them, comma or newline separated; what the
// rules' text shows reads back to the same rules.
void rule_items(board_rule_action action, const std::string &text) {
    board_rules rules{};
    for (const std::string &item : split(text, ",\n")) {
        const exact kept(item);
        std::unique_ptr<board_rule> rule(new board_rule);
        if (board_rule_parse(rule.get(), action, kept.bytes.get()) != BOARD_PARSE_OK)
            continue;
        if (rule->reply_size > BOARD_RECORD_MAX || rule->action != action ||
            (action == BOARD_RULE_REFUSE && (rule->value < 1 || rule->value > BOARD_ERRNO_MAX)) ||
            (action == BOARD_RULE_RESULT && rule->value == -1))
            fault("a rule outside its bounds was accepted", item);
        if (rules.count < BOARD_MAX_RULES)
            rules.rule[rules.count++] = *rule;
    }
    std::vector<char> shown(4096);
    const size_t length = board_rules_format(&rules, action, shown.data(), shown.size());
    const std::vector<std::string> lines = split(std::string(shown.data(), length), "\n");
    if (lines.size() != rules.count + 1 || !lines.back().empty())
        fault("the rules' text has not a line a rule", shown.data());
    for (unsigned i = 0; i < rules.count; ++i) {
        const exact line(lines[i]);
        board_rule back;
        if (board_rule_parse(&back, action, line.bytes.get()) != BOARD_PARSE_OK ||
            !same_rule(back, rules.rule[i]))
            fault("a rule's own text reads back to another rule", lines[i]);
    }
}

// A number reads back from its decimal text; names are looked up safely.
void numbers_and_names(const std::string &text) {
    const exact kept(text);
    s64 value = 0;
    if (board_parse_number(kept.bytes.get(), &value) == BOARD_PARSE_OK) {
        if (value > 0xFFFFFFFFll || value < -0xFFFFFFFFll)
            fault("a number past 32 bits' magnitude was read", text);
        s64 again = 0;
        const exact decimal(std::to_string(value));
        if (board_parse_number(decimal.bytes.get(), &again) != BOARD_PARSE_OK || again != value)
            fault("a number's decimal text reads back to another", text);
    }
    const int error = board_errno_by_name(kept.bytes.get());
    if (error < 0 || error > BOARD_ERRNO_MAX)
        fault("an errno name gave no errno", text);
    const board_kind *kind = board_kind_by_name(kept.bytes.get(), strlen(kept.bytes.get()));
    if (kind != nullptr && strcmp(kind->name, kept.bytes.get()) != 0)
        fault("a kind was found by another name", text);
}

// One request's log line: it fits its room, ends its line, and shows the
// record's bytes as they were.
void log_line(const uint8_t *data, size_t size) {
    struct {
        s32 fd, pid;
        u32 uid, request;
        u64 address;
        u8 ifreq[40], in[BOARD_RECORD_MAX], out[BOARD_RECORD_MAX];
        u8 ifreq_size, record_size, halts;
        s32 result, error;
    } raw{};
    memcpy(&raw, data, std::min(size, sizeof raw));
    board_log_entry entry{};
    entry.fd = raw.fd;
    entry.pid = raw.pid;
    entry.uid = raw.uid;
    entry.request = raw.request;
    entry.ifreq_size = raw.ifreq_size % (sizeof raw.ifreq + 1);
    std::unique_ptr<u8[]> ifreq(new u8[entry.ifreq_size + 1]);
    memcpy(ifreq.get(), raw.ifreq, entry.ifreq_size);
    entry.ifreq = ifreq.get();
    entry.data = raw.address;
    entry.record_size = raw.record_size % (BOARD_RECORD_MAX + 1);
    std::unique_ptr<u8[]> in(new u8[entry.record_size + 1]);
    std::unique_ptr<u8[]> out(new u8[entry.record_size + 1]);
    memcpy(in.get(), raw.in, entry.record_size);
    memcpy(out.get(), raw.out, entry.record_size);
    entry.in = in.get();
    entry.out = out.get();
    entry.halts = raw.halts & 1;
    entry.result = raw.result;
    entry.error = raw.error;
    std::unique_ptr<char[]> line(new char[BOARD_LOG_LINE_MAX]);
    const size_t length = board_log_format(&entry, line.get(), BOARD_LOG_LINE_MAX);
    if (length + 1 >= BOARD_LOG_LINE_MAX || line[length - 1] != '\n')
        fault("a log line does not fit BOARD_LOG_LINE_MAX", line.get());
    const std::string text(line.get(), length);
    if (entry.record_size != 0) {
        char hex[2 * BOARD_RECORD_MAX + 1] = {};
        for (u32 i = 0; i < entry.record_size; ++i)
            snprintf(hex + 2 * i, 3, "%02x", entry.out[i]);
        if (text.find(" out=" + std::string(hex) + " ") == std::string::npos)
            fault("the log's out= is not the reply", text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    switch (data[0] % 5) {
    case 0:
        state_assignments(text);
        break;
    case 1:
        rule_items(static_cast<board_rule_action>(data[1] % 3), text);
        break;
    case 2:
        numbers_and_names(text);
        break;
    case 3:
        check_state_round_trip(state_from_bytes(data + 1, size - 1));
        break;
    case 4:
        log_line(data + 1, size - 1);
        break;
    }
    return 0;
}
