// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// How board-sim hands a run's rules and request log to its preloaded driver:
// in the tool's environment, which the driver reads once as it is loaded.
#pragma once

inline constexpr const char *rules_refuse_variable = "BOARD_SIM_REFUSE";
inline constexpr const char *rules_result_variable = "BOARD_SIM_RESULT";
inline constexpr const char *rules_reply_variable = "BOARD_SIM_REPLY";
inline constexpr const char *rules_stop_variable = "BOARD_SIM_STOP";
inline constexpr const char *log_variable = "BOARD_SIM_LOG";
