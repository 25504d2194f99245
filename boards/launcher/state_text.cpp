// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
#include "state_text.h"

#include "parse_message.h"
#include "quote.h"

#include <cstring>

namespace {

// Applies one NUL-terminated "key=value"; marks the key in `seen`, when given,
// so a reader can tell a text that lacks one.
bool set_from(board_state *state, char *text, text_room error, bool *seen = nullptr) {
    // The text is cut at its first '=', so a value may hold more of them: "a=b=c" gives the key
    // "a" and the value "b=c".
    char *equals = strchr(text, '=');
    if (equals == nullptr) {
        char quoted[message_size / 4];
        quote(quoted, text, quote_form::piece);
        error.say("'%s' is not KEY=VALUE", quoted);
        return false;
    }
    *equals = '\0';
    const char *value = equals + 1;
    const board_parse_error parsed = board_state_assign(state, text, value);
    if (parsed != BOARD_PARSE_OK) {
        parse_message(error, parsed, {text, text, "", value, nullptr, BOARD_RULE_REFUSE});
        return false;
    }
    // A key given twice is not refused here: its mark is simply set again.
    for (size_t index = 0; seen != nullptr && index < BOARD_STATE_KEY_COUNT; ++index)
        if (strcmp(text, board_state_keys[index].name) == 0)
            seen[index] = true;
    return true;
}

} // namespace

bool board_state_set(board_state *state, const char *assignment, text_room error) {
    // set_from cuts its text in place, so the const assignment is copied first; 255 characters and
    // the NUL fit.
    char text[256];
    if (strlen(assignment) >= sizeof text) {
        char quoted[message_size / 4];
        quote(quoted, assignment, quote_form::piece);
        error.say("'%s' is too long", quoted);
        return false;
    }
    memcpy(text, assignment, strlen(assignment) + 1);
    return set_from(state, text, error);
}

bool board_state_read(board_state *state, char *text, size_t length, const char *source,
                      text_room error) {
    // The state is filled line by line, so after a failure it holds defaults mixed with the values
    // read so far.
    board_state_defaults(state);
    bool seen[BOARD_STATE_KEY_COUNT] = {};
    int line_number = 0;
    for (size_t start = 0; start < length;) {
        char *line = text + start;
        char *newline = static_cast<char *>(memchr(line, '\n', length - start));
        ++line_number;
        if (newline == nullptr) {
            error.say("%s: line %d: not ended (file cut short?)", source, line_number);
            return false;
        }
        // Taken before the CR LF step below moves `newline` back: for "a=1\r\n" the next line
        // starts at 5, while the text is cut at 3.
        start = static_cast<size_t>(newline - text) + 1;
        // A NUL would end the line early for strchr and strcmp and hide whatever follows it.
        if (memchr(line, '\0', static_cast<size_t>(newline - line)) != nullptr) {
            error.say("%s: line %d: holds a NUL byte", source, line_number);
            return false;
        }
        // A file edited on another system may end its lines with CR LF.
        if (newline > line && newline[-1] == '\r')
            --newline;
        *newline = '\0';
        // The header is skipped here as a comment and not checked; begins_as_state_text does that.
        if (line[0] == '\0' || line[0] == '#')
            continue;
        char why[message_size];
        if (!set_from(state, line, why, seen)) {
            error.say("%s: line %d: %s", source, line_number, why);
            return false;
        }
    }
    // Finds a file cut exactly between two lines, which the newline test above cannot notice; an
    // empty text ends here too.
    for (size_t key = 0; key < BOARD_STATE_KEY_COUNT; ++key) {
        if (!seen[key]) {
            error.say("%s: no value for %s (file cut short?)", source, board_state_keys[key].name);
            return false;
        }
    }
    return true;
}

bool begins_as_state_text(const char *text, size_t length) {
    const size_t line = sizeof state_file_header - 2; // without its newline
    // The text needs no NUL at its end: this length makes text[line] readable, and CR LF needs one
    // byte more.
    if (length < line + 1 || memcmp(text, state_file_header, line) != 0)
        return false;
    return text[line] == '\n' ||
           (length > line + 1 && text[line] == '\r' && text[line + 1] == '\n');
}
