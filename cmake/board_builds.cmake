# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The board's own builds of the tools, made beside a host build from the same
# sources: armel (glibc), armel-time64 (glibc with 64-bit time_t, whose ioctl
# is __ioctl_time64) and armel-static (linked statically against musl). A
# build named NAME is the ExternalProject board-NAME in the folder NAME; the
# builds made are listed in BOARD_BUILDS; BOARD_<NAME>_MISSING says why the
# build NAME is not made, or is empty.
include(${CMAKE_CURRENT_LIST_DIR}/board_feature.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/static_qemu_user.cmake)
set(BOARD_BUILD_NAMES armel armel-time64 armel-static)
set(BOARD_CROSS_BUILDS AUTO CACHE STRING
    "Build the tools for the board beside the host build: AUTO, ON or OFF")

find_program(BOARD_CROSS_CXX arm-linux-gnueabi-g++)
find_program(BOARD_MUSL_GCC arm-linux-musleabi-gcc)
set(BOARD_BUILDS "")

set(cross_lacks "")
if(NOT BOARD_CROSS_CXX)
  set(cross_lacks "no cross compiler arm-linux-gnueabi-g++ (g++-arm-linux-gnueabi)")
endif()
set(static_lacks "${cross_lacks}")
if(cross_lacks STREQUAL "" AND NOT (BOARD_MUSL_GCC AND EXISTS /usr/lib/arm-linux-musleabi/libc.a))
  set(static_lacks "no musl for armel (musl-dev:armel)")
endif()
board_feature(cross_missing BOARD_CROSS_BUILDS "the board's glibc builds" MISSING ${cross_lacks})
board_feature(static_missing BOARD_CROSS_BUILDS "the board's static build"
              MISSING ${static_lacks})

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
      -DBOARD_COMPILER_CACHE=${BOARD_COMPILER_CACHE}
      -DBOARD_QEMU_USER=${BOARD_QEMU_USER}
      ${ARGN}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  set(BOARD_BUILDS ${BOARD_BUILDS} ${name} PARENT_SCOPE)
endfunction()

if(cross_missing STREQUAL "")
  board_build(armel arm-linux-gnueabi.cmake -DBOARD_TIME64=OFF)
  board_build(armel-time64 arm-linux-gnueabi.cmake -DBOARD_TIME64=ON)
endif()
if(static_missing STREQUAL "")
  board_build(armel-static arm-linux-musleabi.cmake)
endif()
set(BOARD_armel_MISSING "${cross_missing}")
set(BOARD_armel-time64_MISSING "${cross_missing}")
set(BOARD_armel-static_MISSING "${static_missing}")
