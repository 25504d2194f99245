# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The driver unloaded and loaded again, $cycles times, while requests and a
# user of its controls go on; then the leaks, with the driver loaded.
cd /tmp
load 4 1
$helpers/module-reload egiga0_board /lib/modules/egiga0_board.ko "$cycles"
status=$?
signal_load KILL
leaks
exit $status
