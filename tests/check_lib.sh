# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Shared by the check scripts, which source it: a count of failures, and the
# checks that every build of the tools must pass.
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect() { # what, wanted, got
    [ "$2" = "$3" ] || fail "$1: wanted [$2], got [$3]"
}

# The tool carries no C++ exception or RTTI machinery.
check_plain_code() { # tool binary readelf
    local tool=$1 binary=$2 readelf=$3 symbols
    grep -q '\.gcc_except_table' <<<"$("$readelf" -SW "$binary")" && fail "$tool has exception tables"
    symbols=$("$readelf" -sW "$binary")
    if grep -qE '__gxx_personality|__cxa_throw|__cxa_begin_catch|_Unwind_Resume' <<<"$symbols"; then
        fail "$tool uses C++ exception support"
    fi
    grep -qE ' _ZT[ISV]' <<<"$symbols" && fail "$tool has RTTI or vtables"
    return 0
}
