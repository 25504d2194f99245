# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Sourced by the package checks: what both builds of board-tools install for
# a board with systemd, as dpkg-deb --contents lists it, with the top folder:
# the units and the hook where bookworm's systemd keeps its own.
boot_contents() {
    printf '%s\n' ./ ./etc/ ./etc/default/ ./etc/default/board-tools \
        ./lib/ ./lib/systemd/ ./lib/systemd/system/ \
        ./lib/systemd/system/board-clock.service ./lib/systemd/system/board-standby.service \
        ./lib/systemd/system-shutdown/ ./lib/systemd/system-shutdown/board-stop \
        ./usr/libexec/ ./usr/libexec/board-tools/ ./usr/libexec/board-tools/set-disk-standby \
        ./usr/libexec/board-tools/set-system-clock ./usr/libexec/board-tools/settings \
        ./usr/share/man/man5/ ./usr/share/man/man5/board-tools.5.gz
}
