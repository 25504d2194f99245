// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// Ending a tool's run once its results have been printed.
#pragma once

// Flushes standard output and exits with `status`; if the results could not be
// written, says so on standard error as "<name>: write error: <reason>" and
// exits with 1 instead, so a script never takes lost output for success.
// `invoked_name` is argv[0], which may be null or empty; `own_name` stands in then.
[[noreturn]] void exit_after_output(int status, const char *invoked_name, const char *own_name);
