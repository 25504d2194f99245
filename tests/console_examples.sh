#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Runs the console examples of a Markdown page and compares what they print
# with what the page shows, so that the page cannot drift from the programs.
#
# A block fenced ```console is an example: each line that starts with "$ " is
# a command (a line ending in a backslash goes on with the next), the lines
# after it are what it prints. The blocks run in order in one bash, as a reader
# would type them, on a terminal (so standard output and standard error
# interleave as a reader sees them), from a folder where build/default is the
# build, with build/default/bin first on PATH, TZ=UTC, LC_ALL=C and a HOME,
# XDG_STATE_HOME and TMPDIR of their own, so no board of the user's is touched.
# A block fenced ```console armel needs the board's build in build/default/armel
# and is left out, with a note, when there is none.
# usage: console_examples.sh PAGE BUILD_DIR
set -euo pipefail
page=$1 build=$(cd "$2" && pwd)
command -v script >/dev/null || { echo "skipped: script (util-linux) is not installed"; exit 77; }
if [ -e /sys/class/net/egiga0 ]; then
    echo "skipped: this machine has an egiga0, and the examples show a machine without one"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/work/build" "$scratch/home" "$scratch/state" "$scratch/tmp"
ln -s "$build" "$scratch/work/build/default"
have_armel=
[ -x "$build/armel/bin/clock-read" ] && have_armel=yes

# Splits the page into the shell script that runs its examples and the text
# they should print: each command is echoed after "$ " before it runs.
awk -v script="$scratch/examples.sh" -v expected="$scratch/expected" -v armel="$have_armel" '
    function quoted(text) { gsub(/\047/, "\047\\\047\047", text); return "\047" text "\047" }
    /^```console( armel)?$/ {
        inside = 1
        skip = ($2 == "armel" && armel == "")
        if (skip) printf "note: skipped the console block at line %d: no board build\n", NR
        next
    }
    inside && /^```/ { inside = 0; next }
    !inside || skip { next }
    {
        print > expected
        if (continued) {
            printf "printf \047%%s\\n\047 %s\n", quoted($0) > script
            command = command "\n" $0
        } else if (substr($0, 1, 2) == "$ ") {
            printf "printf \047%%s\\n\047 %s\n", quoted($0) > script
            command = substr($0, 3)
        } else {
            next
        }
        continued = ($0 ~ /\\$/)
        if (!continued) print command > script
    }
' "$page"
[ -s "$scratch/examples.sh" ] || { echo "FAIL: no console examples in $page"; exit 1; }

cd "$scratch/work"
env -i PATH="$build/bin:/usr/local/bin:/usr/bin:/bin" HOME="$scratch/home" \
    XDG_STATE_HOME="$scratch/state" TMPDIR="$scratch/tmp" TZ=UTC LC_ALL=C TERM=dumb \
    script -qec "bash --noprofile --norc $scratch/examples.sh" /dev/null </dev/null |
    tr -d '\r' >"$scratch/printed" || true
if ! diff -u --label "$(basename "$page") shows" --label "the examples print" \
    "$scratch/expected" "$scratch/printed"; then
    echo "FAIL: the console examples of $page print something else"
    exit 1
fi
echo "$(grep -c '^\$ ' "$scratch/expected") commands of $(basename "$page") print what it shows"
