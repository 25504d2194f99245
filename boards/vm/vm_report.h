// SPDX-License-Identifier: GPL-2.0-or-later
// SPDX-FileCopyrightText: 2026 The board-tools authors
// The report of a run as the board sends it, taken on this machine: its texts
// reach files and the terminal as text alone, and its status only when a run
// can end with it.
#pragma once

#include "vm_failure.h"

#include <string>
#include <string_view>

// `text` as the launchers quote a value in a message (quote.h): every byte
// that is not printable ASCII, and the backslash, as \xNN; with `lines`, its
// line ends are kept (the driver's log is lines), else they are quoted too.
std::string printable(std::string_view text, bool lines = false);

// How a run ended, as the agent's status says: "exit N", "signal N",
// "cannot-run ERRNO", "time-limit SECONDS" or "power".
struct run_status {
    enum class kind { exited, signalled, not_started, timed_out, power_gone };
    kind how = kind::exited;
    unsigned number = 0; // the exit status, the signal, the errno or the seconds
};

// Reads a status whose number is one that a run can end with: an exit
// status from 0 to 255, a signal of the board's from 1 to 64, an errno from 1
// to 4095, a time limit that board-vm takes; fails on anything else, quoting
// it.
failure read_run_status(const std::string &text, run_status &status);
