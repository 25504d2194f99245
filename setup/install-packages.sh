#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Installs what the build and the tests need on Debian 12 (setup/packages.txt),
# as root and without a question: the armel architecture added for the
# board's packages, no recommended packages (which would bring a desktop and
# qemu-user-binfmt), and binfmt left as it was found, since armel programs
# that start without qemu-user break the tests' assumptions. A machine that
# has everything is left alone, without a look at the network.
# usage: setup/install-packages.sh
set -euo pipefail
list=$(dirname "$0")/packages.txt
if [[ $(id -u) != 0 ]]; then
    echo "install-packages.sh: run it as root (sudo bash $0)" >&2
    exit 1
fi

mapfile -t packages < <(sed 's/#.*//; s/[[:space:]]//g; /^$/d' "$list")
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing+=("$package")
done
if ((${#missing[@]} == 0)); then
    echo "install-packages.sh: all ${#packages[@]} packages are installed"
    exit 0
fi

# What binfmt holds now: whether it is mounted, and its entries.
binfmt=/proc/sys/fs/binfmt_misc
binfmt_entries() {
    [[ -e $binfmt/status ]] || return 0
    for entry in "$binfmt"/*; do
        case ${entry##*/} in register | status) ;; *) echo "${entry##*/}" ;; esac
    done
}
mounted_before=no
[[ -e $binfmt/status ]] && mounted_before=yes
entries_before=$(binfmt_entries)

echo "install-packages.sh: installing ${missing[*]}"
dpkg --add-architecture armel
export DEBIAN_FRONTEND=noninteractive
# An install cut short before (dpkg interrupted) is finished first.
dpkg --configure -a
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"

for entry in $(binfmt_entries); do
    if ! grep -qxF "$entry" <<<"$entries_before"; then
        echo "install-packages.sh: removing the binfmt entry $entry, which the install registered"
        echo -1 >"$binfmt/$entry"
    fi
done
if [[ $mounted_before == no && -e $binfmt/status ]]; then
    umount "$binfmt"
fi
echo "install-packages.sh: done"
