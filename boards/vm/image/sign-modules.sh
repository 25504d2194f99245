#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Signs modules with the key of the kernel they are built for, as the
# board's kernel asks of every module it loads. Each module is signed once:
# a module that is signed already is left as it is.
#
# usage: sign-modules.sh TREE MODULE...
#   TREE  the kernel's tree, as build-kernel.sh keeps it
set -euo pipefail

tree=$1
shift
hash=$(sed -n 's/^CONFIG_MODULE_SIG_HASH="\(.*\)"$/\1/p' "$tree/.config")
[[ -n $hash ]] || { echo "sign-modules.sh: the kernel in $tree signs no modules" >&2; exit 1; }
for module in "$@"; do
    grep -qax "~Module signature appended~" <(tail -c 28 "$module") && continue
    "$tree/scripts/sign-file" "$hash" "$tree/certs/signing_key.pem" "$tree/certs/signing_key.x509" \
        "$module"
done
