# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# How every test is registered: with a time limit, so that a hung tool or
# emulator fails one test instead of holding the whole suite, and with 77 as
# the status of a test that skips. Runs under emulation and the sanitizers are
# slower, and a 2-core machine running eight tests at once slower still, so
# the limit is generous.
set(BOARD_TEST_TIMEOUT 900 CACHE STRING "Seconds one test may take")

# board_add_test(NAME COMMAND ... [PROPERTIES ...]): a test of a script or a
# program that is not a GoogleTest suite.
function(board_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "" "COMMAND;PROPERTIES")
  add_test(NAME ${name} COMMAND ${test_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${BOARD_TEST_TIMEOUT} SKIP_RETURN_CODE 77
                       ${test_PROPERTIES})
endfunction()

# board_add_suite(TARGET [PREFIX PREFIX] [PROPERTIES ...]): the cases of a
# GoogleTest suite, each a test of its own, named PREFIX and the case.
function(board_add_suite target)
  cmake_parse_arguments(PARSE_ARGV 1 suite "" "PREFIX" "PROPERTIES")
  string(MAKE_C_IDENTIFIER "${target}_${suite_PREFIX}" list)
  gtest_discover_tests(${target}
    TEST_PREFIX "${suite_PREFIX}"
    TEST_LIST ${list}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${BOARD_TEST_TIMEOUT} SKIP_RETURN_CODE 77 ${suite_PROPERTIES})
endfunction()
