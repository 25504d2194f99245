#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Runs the console examples of the README and of manual pages and compares
# what they print with what the pages show, so that no page can drift from the
# programs.
#
# In Markdown, a block fenced ```console is an example; ```console armel needs
# the board's build in build/default/armel and ```console vm the emulated board
# (board-vm's image in build/default/lib/board-vm), and each is left out, with
# a note, where there is none. In a manual page, an .EX block whose first line
# starts with "$ " is an example; the tools in it run on board-sim, with the
# options of a comment line `.\" board-sim: OPTIONS` just before the block, if
# any, and a comment line `.\" console vm` there marks one that needs the
# emulated board.
# In an example, each line that starts with "$ " is a command (a line ending in
# a backslash goes on with the next), the lines after it are what it prints.
#
# Each page's examples run in order in one bash, as a reader would type them,
# on a terminal (so standard output and standard error interleave as a reader
# sees them), on a board of their own: from a folder where build/default is the
# build, with build/default/bin first on PATH, TZ=UTC, LC_ALL=C and a HOME,
# XDG_STATE_HOME and TMPDIR of their own, so no board of the user's is touched.
# usage: console_examples.sh BUILD_DIR PAGE...
set -euo pipefail
build=$(cd "$1" && pwd)
shift
tools=(byte-command clock-read disk-standby speed-control stop-request temperature-read)
command -v script >/dev/null || { echo "skipped: script (util-linux) is not installed"; exit 77; }
if [ -e /sys/class/net/egiga0 ]; then
    echo "skipped: this machine has an egiga0, and the examples show a machine without one"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
have_armel=
[ -x "$build/armel/bin/clock-read" ] && have_armel=yes
have_vm=
[ -e "$build/lib/board-vm/board.cpio" ] && command -v qemu-system-arm >/dev/null && have_vm=yes

# Each tool's name runs the tool on board-sim, for the manual pages' examples.
mkdir -p "$scratch/on-board-sim"
for tool in "${tools[@]}"; do
    printf '#!/bin/sh\nexec board-sim $CONSOLE_BOARD_OPTIONS %s "$@"\n' "$tool" \
        >"$scratch/on-board-sim/$tool"
    chmod +x "$scratch/on-board-sim/$tool"
done

# From the lines of the examples (on standard input, each preceded by a line
# "options OPTIONS" when its block begins) writes the script that runs them and
# the text they should print: each command is echoed after "$ " before it runs.
split_examples() { # script expected
    awk -v script="$1" -v expected="$2" '
        function quoted(text) { gsub(/\047/, "\047\\\047\047", text); return "\047" text "\047" }
        /^options / {
            printf "export CONSOLE_BOARD_OPTIONS=%s\n", quoted(substr($0, 9)) > script
            next
        }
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
        END { close(script); close(expected) }'
}

markdown_examples() { # page
    awk -v armel="$have_armel" -v vm="$have_vm" '
        /^```console( armel| vm)?$/ {
            inside = 1
            skip = ($2 == "armel" && armel == "") || ($2 == "vm" && vm == "")
            if (skip) printf "note: skipped the console block at line %d: no %s\n", NR,
                ($2 == "vm" ? "emulated board" : "board build") > "/dev/stderr"
            else print "options "
            next
        }
        inside && /^```/ { inside = 0; next }
        inside && !skip' "$1"
}

manual_examples() { # page
    awk -v vm="$have_vm" '
        function text(line) {
            gsub(/\\-/, "-", line); gsub(/\\\(aq/, "\047", line); gsub(/\\\(dq/, "\"", line)
            gsub(/\\\(ha/, "^", line); gsub(/\\&/, "", line); gsub(/\\e/, "\\", line)
            return line
        }
        /^\.\\" board-sim:/ { options = substr($0, 15); sub(/^ /, "", options); next }
        /^\.\\" console vm$/ { needs_vm = 1; next }
        /^\.EX$/ { opened = 1; next }
        opened {
            opened = 0; inside = (substr($0, 1, 2) == "$ ")
            if (inside && needs_vm && vm == "") {
                printf "note: skipped the example at line %d: no emulated board\n", NR > "/dev/stderr"
                inside = 0
            }
            if (inside) print "options " options
        }
        /^\.EE$/ { inside = 0; options = ""; needs_vm = 0; next }
        inside { print text($0) }
        /^\.(SH|SS|PP|TP)/ { options = ""; needs_vm = 0 }' "$1"
}

failures=0 commands=0
for page in "$@"; do
    name=$(basename "$page")
    work=$scratch/$name
    mkdir -p "$work/folder/build" "$work/home" "$work/state" "$work/tmp"
    ln -s "$build" "$work/folder/build/default"
    path=$build/bin:/usr/local/bin:/usr/bin:/bin
    case $page in
    *.md) markdown_examples "$page" 2>"$work/skipped" | split_examples "$work/examples.sh" "$work/expected" ;;
    *)
        manual_examples "$page" 2>"$work/skipped" | split_examples "$work/examples.sh" "$work/expected"
        path=$scratch/on-board-sim:$path
        ;;
    esac
    cat "$work/skipped" >&2
    if [ ! -s "$work/expected" ] && [ -s "$work/skipped" ]; then
        echo "note: every example of $name was skipped"
        continue
    fi
    if [ ! -s "$work/examples.sh" ] || [ ! -s "$work/expected" ]; then
        echo "FAIL: $name has no console examples"
        failures=$((failures + 1))
        continue
    fi
    (cd "$work/folder" &&
        env -i PATH="$path" HOME="$work/home" XDG_STATE_HOME="$work/state" TMPDIR="$work/tmp" \
            TZ=UTC LC_ALL=C TERM=dumb \
            script -qec "bash --noprofile --norc $work/examples.sh" /dev/null </dev/null |
        tr -d '\r' >"$work/printed") || true
    if diff -u --label "$name shows" --label "its examples print" "$work/expected" "$work/printed"; then
        commands=$((commands + $(grep -c '^\$ ' "$work/expected")))
    else
        echo "FAIL: the console examples of $name print something else"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "$commands commands in $# pages print what the pages show"
