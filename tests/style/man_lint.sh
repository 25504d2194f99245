#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The manual pages render without a warning and have the sections a reader
# looks for. usage: man_lint.sh PAGE...
set -u
command -v groff >/dev/null || { echo "skipped: groff is not installed"; exit 77; }
failures=0
for page in "$@"; do
    name=$(basename "$page")
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "FAIL $name: groff: $warnings"; failures=$((failures + 1)); }
    if command -v mandoc >/dev/null; then
        lint=$(mandoc -Tlint "$page" 2>&1)
        [ -z "$lint" ] || { echo "FAIL $name: mandoc: $lint"; failures=$((failures + 1)); }
    else
        echo "note: mandoc is not installed; $name checked with groff alone"
    fi
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS "SEE ALSO"; do
        grep -q "^\.SH $section\$" "$page" ||
            { echo "FAIL $name: no $section section"; failures=$((failures + 1)); }
    done
done
[ "$failures" -eq 0 ] && echo "$# pages render cleanly"
exit $((failures > 0))
