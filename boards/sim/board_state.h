// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The simulated board's persistent state and the per-run rules that make its
// driver refuse, misreport or keep running. Shared by the launcher and the
// preloaded driver; libc only, so the driver adds nothing to a tool's process.
#pragma once

#include <cstddef>
#include <cstdint>

struct board_state {
    uint32_t standby_timeout;
    uint32_t disk_mask;
    uint32_t standby_state;
    int32_t program_speed;
    int32_t actual_speed;
    int32_t status;
    uint32_t celsius;
    uint32_t last_command_byte;
    // Every request served, so overlapping runs can show that none was lost.
    uint32_t served_requests;
    // Clock bytes in record order; a field whose pin bit is clear follows the system clock.
    uint32_t clock_pins;
    uint8_t clock[8];
};

enum clock_field : int {
    CLOCK_SECONDS,
    CLOCK_MINUTES,
    CLOCK_HOURS,
    CLOCK_WEEKDAY,
    CLOCK_DAY,
    CLOCK_MONTH,
    CLOCK_RESERVED,
    CLOCK_YEAR,
    CLOCK_FIELDS
};

inline constexpr size_t sim_error_size = 512;

void board_state_defaults(board_state *state);

// Applies "key=value"; on failure writes a message into `error`.
bool board_state_set(board_state *state, const char *assignment, char *error);

// Writes the state in its file format into `text` (at least 1024 bytes).
size_t board_state_format(const board_state *state, char *text, size_t size);

// The state file to use: $BOARD_SIM_STATE, else $XDG_STATE_HOME/board-sim/state,
// else ~/.local/state/board-sim/state. Creates the default's folder.
bool board_state_path(char *path, size_t size, char *error);

// Holds the board's lock while the state is read and, if changed, written back.
struct board_session {
    int lock_fd;
    char path[4096];
};

bool board_session_begin(board_session *session, const char *path, char *error);
// A missing file is the board's first run and gives the defaults; a file that
// cannot be read or parsed is an error, never a silent reset.
bool board_session_load(board_session *session, board_state *state, char *error);
bool board_session_save(board_session *session, const board_state *state, char *error);
void board_session_end(board_session *session);

// Per-run rules, from the launcher's options through the environment.
// Each rule matches a request kind and, optionally, its operation code.
enum rule_action : int { RULE_REFUSE, RULE_RESULT, RULE_REPLY };

struct sim_rule {
    rule_action action;
    unsigned long kind;
    int op;    // -1: any
    int value; // errno for RULE_REFUSE, the result for RULE_RESULT
    size_t reply_size;
    uint8_t reply[16];
};

inline constexpr size_t sim_max_rules = 16;

struct sim_rules {
    size_t count;
    sim_rule rule[sim_max_rules];
    bool stop_returns;
};

// Parses a comma-separated list such as "standby:3=EIO,clock=ENODEV".
bool sim_rules_parse(sim_rules *rules, rule_action action, const char *list, char *error);
bool sim_rules_parse_stop(sim_rules *rules, const char *mode, char *error);
// Reads BOARD_SIM_REFUSE, BOARD_SIM_RESULT, BOARD_SIM_REPLY and BOARD_SIM_STOP.
bool sim_rules_from_environment(sim_rules *rules, char *error);
