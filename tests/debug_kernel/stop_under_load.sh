# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# A stop under load: requests and uses of the controls go on while the stop
# is taken. The leaks are scanned for first, with the load paused (a scan
# under load takes a minute): after the stop nothing runs.
cd /tmp
load 3 2
signal_load STOP
leaks
signal_load CONT
sleep 0.5
stop-request
