#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Prints the path of Debian's static qemu-arm of the same version as the
# qemu-user installed here, unpacked from qemu-user-static into the cache of
# the board's heavy parts; the package itself is never installed, since its
# install registers binfmt handlers and armel programs must not start
# without qemu. The same emulator, faster: a board build's tool ran in 35 ms
# under it against 56 ms under the dynamic qemu-arm, on one processor.
# Fails, saying why, where the version cannot be had; the build then runs
# the system's qemu-arm.
# usage: fetch-static-qemu-user.sh
set -euo pipefail

version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null) ||
    { echo "no qemu-user installed" >&2; exit 1; }
# shellcheck source=SCRIPTDIR/../boards/vm/image/cache_lib.sh
source "$(dirname "$0")/../boards/vm/image/cache_lib.sh"
entry=$cache_root/qemu-user-static-$(sha256sum <<<"$version" | cut -c1-16)
program=qemu-arm-static
if [[ ! -x $entry/$program ]]; then
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    sandbox=()
    # apt's download user cannot write into another user's folder.
    [[ $(id -u) == 0 ]] && sandbox=(-o APT::Sandbox::User=root)
    (cd "$scratch" && apt-get download -qq "${sandbox[@]}" "qemu-user-static=$version") >&2 ||
        { echo "cannot download qemu-user-static $version" >&2; exit 1; }
    dpkg-deb --fsys-tarfile "$scratch"/qemu-user-static_*.deb |
        tar -x -C "$scratch" "./usr/bin/$program" ||
        { echo "no $program in qemu-user-static $version" >&2; exit 1; }
    mv "$scratch/usr/bin/$program" "$scratch/$program"
    "$scratch/$program" --version | grep -qF "(Debian $version)" ||
        { echo "$program of qemu-user-static is not of version $version" >&2; exit 1; }
    cache_publish "$entry" "$scratch" "$program"
    echo "Debian's static qemu-arm $version, unpacked into $entry" >&2
fi
cache_use "$entry" 2 "the static qemu-arm"
echo "$entry/$program"
