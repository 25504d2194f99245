# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Reports planted on purpose, which the checks must find: a warning and a use
# after free from lkdtm, and the leaks of kmemleak's own test module.
insmod /lib/modules/lkdtm.ko
echo WARNING >$debug/provoke-crash/DIRECT
echo READ_AFTER_FREE >$debug/provoke-crash/DIRECT
insmod /lib/modules/kmemleak-test.ko
leaks
