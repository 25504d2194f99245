# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# How every test is registered: with a time limit, so that a hung tool or
# emulator fails one test instead of holding the whole suite, and with 77 as
# the status of a test that skips. Runs under emulation and the sanitizers are
# slower, and a 2-core machine running eight tests at once slower still, so
# the limit is generous.
set(BOARD_TEST_TIMEOUT 900 CACHE STRING "Seconds one test may take")

# The optimisation of the tests' own code (what lives in this folder): its
# tables of cases took most of the build at the build type's -O3, and most of
# the sanitize build at -O2 (half a minute of a core for some files, against
# 8 s at -Og and 6 s at -O0); the tests run as fast. -Og is the least that
# Debian's _FORTIFY_SOURCE accepts, and the sanitizers miss nothing at -O0.
# The code under test keeps its own flags.
if(BOARD_SANITIZE)
  set(board_test_code_options -O0)
else()
  set(board_test_code_options -Og)
endif()

# board_add_test(NAME COMMAND ... [PROPERTIES ...])
# board_add_test(NAME SKIP WHAT [PROPERTIES ...])
# A test of a script or a program that is not a GoogleTest suite; or, with
# SKIP, the one test that stands for tests that cannot be registered here, and
# skips saying what is missing for them.
function(board_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 test "" "SKIP" "COMMAND;PROPERTIES")
  if(DEFINED test_SKIP)
    # (no semicolon: it would split the command in two)
    set(test_COMMAND sh -c "echo \"skipped: $1\" && exit 77" sh "${test_SKIP}")
  endif()
  add_test(NAME ${name} COMMAND ${test_COMMAND})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${BOARD_TEST_TIMEOUT} SKIP_RETURN_CODE 77
                       ${test_PROPERTIES})
endfunction()

# board_add_suite(TARGET [PREFIX PREFIX] [TARGET_DIR FOLDER] [FILTER FILTER]
#                 [PROPERTIES ...]):
# the cases of a GoogleTest suite, each a test of its own, named PREFIX and
# the case. The suite is listed and run from FOLDER, the folder of the build
# under test (this host build by default), so that it lists only the cases
# that run on that target. With FILTER (a --gtest_filter), only those cases,
# so that the rest can be registered apart with other properties.
function(board_add_suite target)
  cmake_parse_arguments(PARSE_ARGV 1 suite "" "PREFIX;TARGET_DIR;FILTER" "PROPERTIES")
  if(NOT suite_TARGET_DIR)
    set(suite_TARGET_DIR ${CMAKE_BINARY_DIR})
  endif()
  set(filter "")
  string(MAKE_C_IDENTIFIER "${target}_${suite_PREFIX}" list)
  if(DEFINED suite_FILTER)
    set(filter TEST_FILTER "${suite_FILTER}")
    string(MAKE_C_IDENTIFIER "${list}_${suite_FILTER}" list)
  endif()
  gtest_discover_tests(${target}
    TEST_PREFIX "${suite_PREFIX}"
    TEST_LIST ${list}
    WORKING_DIRECTORY ${suite_TARGET_DIR}
    DISCOVERY_MODE PRE_TEST
    ${filter}
    PROPERTIES TIMEOUT ${BOARD_TEST_TIMEOUT} SKIP_RETURN_CODE 77 ${suite_PROPERTIES})
endfunction()

# board_test_binary(NAME SOURCES FILE... [LIBRARIES LIBRARY...] [NEEDS TARGET...]
#                   [DEFINITIONS DEFINITION...] [INCLUDES FOLDER...] [OPTIONS FLAG...]
#                   [ON TARGET...] [PREFIX PREFIX] [OWN_BOARD] [UNREGISTERED]
#                   [PROPERTIES ...])
# A GoogleTest binary NAME, built from SOURCES with LIBRARIES and GoogleTest's
# main after NEEDS, and its cases registered on each target ON names (this
# host build alone by default). `host` is this build, its cases unprefixed;
# any other target is the build in that folder of the build tree, which
# prefixes its cases too (armel/, vm/armel/), unless PREFIX names another
# prefix. A case on the emulated board (vm/...) is labelled vm and needs the
# shared board (fixture vm_board) unless the binary boots boards of its
# OWN_BOARD. UNREGISTERED leaves the registering to board_add_suite.
function(board_test_binary name)
  cmake_parse_arguments(PARSE_ARGV 1 binary "OWN_BOARD;UNREGISTERED" "PREFIX"
                        "SOURCES;LIBRARIES;NEEDS;DEFINITIONS;INCLUDES;OPTIONS;ON;PROPERTIES")
  add_executable(${name} ${binary_SOURCES})
  foreach(source IN LISTS binary_SOURCES)
    cmake_path(ABSOLUTE_PATH source NORMALIZE)
    cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR "${source}" NORMALIZE in_tests)
    if(in_tests)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS ${board_test_code_options})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE ${binary_LIBRARIES} GTest::gtest_main)
  if(binary_NEEDS)
    add_dependencies(${name} ${binary_NEEDS})
  endif()
  target_compile_definitions(${name} PRIVATE ${binary_DEFINITIONS})
  target_include_directories(${name} PRIVATE ${binary_INCLUDES})
  target_compile_options(${name} PRIVATE ${binary_OPTIONS})
  if(binary_UNREGISTERED)
    return()
  endif()
  if(NOT binary_ON)
    set(binary_ON host)
  endif()
  foreach(target IN LISTS binary_ON)
    if(target STREQUAL "host")
      set(prefix "")
      set(folder ${CMAKE_BINARY_DIR})
    else()
      set(prefix "${target}/")
      set(folder ${CMAKE_BINARY_DIR}/${target})
    endif()
    if(DEFINED binary_PREFIX)
      set(prefix "${binary_PREFIX}")
    endif()
    set(properties ${binary_PROPERTIES})
    if(target MATCHES "^vm/")
      list(APPEND properties LABELS vm)
      if(NOT binary_OWN_BOARD)
        list(APPEND properties FIXTURES_REQUIRED vm_board)
      endif()
    endif()
    board_add_suite(${name} PREFIX "${prefix}" TARGET_DIR ${folder} PROPERTIES ${properties})
  endforeach()
endfunction()

# After the tests, ctest lists those that skipped; this says why each did.
file(WRITE ${CMAKE_BINARY_DIR}/CTestCustom.cmake
  "set(CTEST_CUSTOM_POST_TEST \"bash ${CMAKE_CURRENT_LIST_DIR}/skip_report.sh ${CMAKE_BINARY_DIR}\")\n")
