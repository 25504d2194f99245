#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The board's kernel-side C (the egiga0 driver, the module that keeps the
# board's ports, the driver model, the agent and its channel) in the kernel's
# style: checkpatch.pl --strict, from the
# kernel tree the board is built from, reports nothing, not even a check.
#
# usage: checkpatch_check.sh SOURCE_DIR
set -euo pipefail
source=$1
cache=$(bash "$source/boards/vm/image/build-kernel.sh" "$source/boards/vm/guest/kernel.config")
checkpatch=$cache/linux-source-6.1/scripts/checkpatch.pl
files=("$source/boards/vm/guest/egiga0_driver.c" "$source/boards/vm/guest/board_ports.c"
       "$source/boards/vm/guest/board_port_addresses.h"
       "$source"/boards/model/*.[ch]
       "$source"/boards/vm/guest/board_agent*.[ch] "$source"/boards/vm/channel/*.[ch])
if ! report=$(perl "$checkpatch" --strict --no-tree --quiet --file "${files[@]}" 2>&1) ||
    [[ -n $report ]]; then
    printf '%s\n' "$report"
    exit 1
fi
echo "checkpatch.pl --strict: ${#files[@]} files clean"
