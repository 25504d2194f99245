# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# shellcheck shell=bash
# Shared by the benches, which source it: what they need, and hyperfine's
# figures as a table's row.

# needs COMMAND...: the bench stops where one of them is not installed.
needs() {
    local needed
    for needed in "$@"; do
        command -v "$needed" >/dev/null || { echo "bench: $needed is not installed" >&2; exit 1; }
    done
}

# timed NAME RUNS COMMAND [HYPERFINE_OPTION...]: "| NAME | median | min | max |"
# in seconds, of RUNS runs of COMMAND after one warm-up; its JSON goes to
# $scratch.
timed() {
    local name=$1 count=$2 command=$3
    shift 3
    hyperfine --runs "$count" --warmup 1 "$@" --export-json "$scratch/time.json" "$command" >/dev/null 2>&1
    python3 -c 'import json,sys
r = json.load(open(sys.argv[1]))["results"][0]
print("| %s | %.2f | %.2f | %.2f |" % (sys.argv[2], r["median"], r["min"], r["max"]))' \
        "$scratch/time.json" "$name"
}
