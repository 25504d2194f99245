# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# A run's tries at the board's private ports (port_attacks.sh, taken before
# this script), on the debug kernel: none goes through, and the run ends
# with its own status; then the leaks.
cd /tmp
through=$({
    ports_where_they_are
    nodes_made_again
    uarts_bound_again
    descriptors_of 1
    memory
    kernel_helper
    module_of_its_own /lib/modules/egiga0_board.ko
} 2>/dev/null)
echo "through=${through:-none}"
leaks
exit 3
