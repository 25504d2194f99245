# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The board's own builds of the tools, made beside a host build from the same
# sources: armel (glibc), armel-time64 (glibc with 64-bit time_t, whose ioctl
# is __ioctl_time64) and armel-static (linked statically against musl). A
# build named NAME is the ExternalProject board-NAME in the folder NAME; the
# builds made are listed in BOARD_BUILDS, and why the others are not in
# BOARD_BUILDS_MISSING (NAME=what is missing).
set(BOARD_CROSS_BUILDS AUTO CACHE STRING
    "Build the tools for the board beside the host build: AUTO, ON or OFF")

find_program(BOARD_CROSS_CXX arm-linux-gnueabi-g++)
find_program(BOARD_MUSL_GCC arm-linux-musleabi-gcc)
set(BOARD_BUILDS "")
set(BOARD_BUILDS_MISSING "")

set(cross_missing "")
if(NOT BOARD_CROSS_CXX)
  set(cross_missing "the cross compiler arm-linux-gnueabi-g++ (g++-arm-linux-gnueabi)")
endif()
set(static_missing "${cross_missing}")
if(static_missing STREQUAL "" AND NOT (BOARD_MUSL_GCC AND EXISTS /usr/lib/arm-linux-musleabi/libc.a))
  set(static_missing "musl for armel (musl-dev:armel)")
endif()
if(BOARD_CROSS_BUILDS STREQUAL "OFF")
  set(cross_missing "the board's builds (BOARD_CROSS_BUILDS=OFF)")
  set(static_missing "${cross_missing}")
endif()
if(BOARD_CROSS_BUILDS STREQUAL "ON" AND NOT (cross_missing STREQUAL "" AND static_missing STREQUAL ""))
  message(FATAL_ERROR "BOARD_CROSS_BUILDS is on, but this is missing: ${cross_missing}${static_missing}")
endif()

include(ExternalProject)
# board_build(NAME TOOLCHAIN [CMAKE_ARG...]): a board build of the tools, with
# the helpers the tests run on the board when this build has tests.
function(board_build name toolchain)
  ExternalProject_Add(board-${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/${name}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DBUILD_TESTING=OFF
      -DBOARD_BUILD_TARGET_HELPERS=${BUILD_TESTING}
      -DBOARD_WERROR=${BOARD_WERROR}
      ${ARGN}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  set(BOARD_BUILDS ${BOARD_BUILDS} ${name} PARENT_SCOPE)
endfunction()

if(cross_missing STREQUAL "")
  board_build(armel arm-linux-gnueabi.cmake -DBOARD_TIME64=OFF)
  board_build(armel-time64 arm-linux-gnueabi.cmake -DBOARD_TIME64=ON)
else()
  message(STATUS "The board's glibc builds are not made: no ${cross_missing}")
  list(APPEND BOARD_BUILDS_MISSING "armel=${cross_missing}" "armel-time64=${cross_missing}")
endif()
if(static_missing STREQUAL "")
  board_build(armel-static arm-linux-musleabi.cmake)
else()
  message(STATUS "The board's static build is not made: no ${static_missing}")
  list(APPEND BOARD_BUILDS_MISSING "armel-static=${static_missing}")
endif()
