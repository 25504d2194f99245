#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): says why each test
# that skipped did, from what it printed, so the reasons stand under ctest's
# list of skipped tests and not only in its log. A test that skips says why on
# a line "skipped: WHY", or as a GoogleTest case, after "Skipped".
# usage: skip_report.sh BUILD_DIR
build=$1
# ctest writes this run's log under a temporary name until it ends.
log=$build/Testing/Temporary/LastTest.log.tmp
[ -f "$log" ] || log=$build/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); next }
    /^Output:$/ { inside = 1; why = ""; skipped = 0; after_skipped = 0; next }
    inside && /^<end of output>$/ {
        inside = 0
        if (skipped) reasons[++count] = "  " name ": " (why == "" ? "(no reason given)" : why)
        next
    }
    !inside { next }
    /^skipped: / { why = substr($0, 10); skipped = 1; next }
    /: Skipped$/ { after_skipped = 1; next }
    after_skipped { if ($0 != "" && why == "") why = $0; after_skipped = 0 }
    /^\[  SKIPPED \] / { skipped = 1 }
    END {
        if (count == 0) exit
        print "Why they skipped:"
        for (i = 1; i <= count; i++) print reasons[i]
    }' "$log"
exit 0
