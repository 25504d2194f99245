// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// libFuzzer: the model's step over any record, as both drivers call it: a
// kind of the board's, exactly its record's bytes (on the heap, so ASan sees
// a byte read or written past it), a state within its ranges, the system
// clock, and rules that parsed. The first byte chooses the kind and the stop
// mode; then come the record, the state, the clock and the rule items, one a
// line, each led by its action.
#include "board_model.h"
#include "board_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

[[noreturn]] void fault(const char *what) {
    fprintf(stderr, "board_step_fuzz: %s\n", what);
    abort();
}

u32 word_at(const u8 *record, u32 offset) {
    return record[offset] | record[offset + 1] << 8 | record[offset + 2] << 16 |
           static_cast<u32>(record[offset + 3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    const board_kind *kind = &board_kinds[data[0] % BOARD_KIND_COUNT];
    const u32 record_size = kind->record_size;
    size_t used = 1;
    const auto take = [&](void *to, size_t bytes) {
        const size_t got = std::min(bytes, size - used);
        memset(to, 0, bytes);
        memcpy(to, data + used, got);
        used += got;
    };
    std::unique_ptr<u8[]> record(new u8[record_size]);
    take(record.get(), record_size);
    u8 sent[BOARD_RECORD_MAX];
    memcpy(sent, record.get(), record_size);

    board_state state;
    take(&state, sizeof state);
    state.celsius &= 0xFF;
    state.last_command_byte &= 0xFF;
    state.clock_pins &= (1u << BOARD_CLOCK_FIELDS) - 1;
    u8 clock_now[BOARD_CLOCK_FIELDS];
    take(clock_now, sizeof clock_now);

    board_rules rules{};
    rules.stop_returns = data[0] & 0x80;
    const std::string items(reinterpret_cast<const char *>(data + used), size - used);
    for (size_t start = 0; start < items.size() && rules.count < BOARD_MAX_RULES;) {
        const size_t end = std::min(items.find('\n', start), items.size());
        const std::string item = items.substr(start, end - start).c_str();
        start = end + 1;
        if (item.empty())
            continue;
        const auto action = static_cast<board_rule_action>(static_cast<unsigned char>(item[0]) % 3);
        if (board_rule_parse(&rules.rule[rules.count], action, item.c_str() + 1) == BOARD_PARSE_OK)
            ++rules.count;
    }

    const board_state before = state;
    const board_outcome outcome = board_step(kind, record.get(), &state, &rules, clock_now);
    const board_rule *reply = board_rule_find(&rules, BOARD_RULE_REPLY, kind, sent);
    const board_rule *refuse = board_rule_find(&rules, BOARD_RULE_REFUSE, kind, sent);
    const board_rule *result = board_rule_find(&rules, BOARD_RULE_RESULT, kind, sent);
    // A served request whose result rule names an errno reaches its caller as
    // that errno, as a kernel gives a driver's -2 to -4095, but it was served.
    const bool misreported = !refuse && outcome.changed && result && result->value < 0 &&
                             result->value >= -BOARD_ERRNO_MAX;

    if (refuse && outcome.result != -1)
        fault("a request that a rule refuses was served");
    if (outcome.result == -1 && !misreported) {
        // A refusal: an errno a system call can return, and nothing kept.
        if (outcome.error < 1 || outcome.error > BOARD_ERRNO_MAX)
            fault("a refusal without an errno");
        if (outcome.changed || outcome.halts || memcmp(&state, &before, sizeof state) != 0)
            fault("a refused request changed the board");
        if (!reply && memcmp(record.get(), sent, record_size) != 0)
            fault("a refused request wrote into the record");
    } else {
        if (!outcome.changed)
            fault("a served request without its state kept");
        if (outcome.error != (misreported ? -result->value : 0))
            fault("a served request's errno not its result rule's");
        if (misreported && outcome.result != -1)
            fault("a result rule's errno without a failed call");
        if (state.served_requests != before.served_requests + 1)
            fault("a served request not counted");
    }
    if (outcome.halts &&
        (kind != &board_kinds[BOARD_KIND_COMMAND] ||
         sent[BOARD_COMMAND_CODE] != BOARD_COMMAND_STOP ||
         word_at(sent, BOARD_COMMAND_DATA) != BOARD_STOP_DATA || rules.stop_returns))
        fault("the board halted on a request that is not the stop");
    if (reply && memcmp(record.get(), reply->reply, std::min(reply->reply_size, record_size)) != 0)
        fault("the reply rule's bytes are not in the record");
    return 0;
}
