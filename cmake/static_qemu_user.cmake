# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# With BOARD_STATIC_QEMU (the presets set it), the board builds' programs run
# here under Debian's static qemu-arm of the installed qemu-user's version,
# unpacked into the machine's cache of the board's parts and never installed
# (fetch-static-qemu-user.sh); else, or where it cannot be had, under the
# system's qemu-arm. BOARD_QEMU_USER is the one that runs them.
option(BOARD_STATIC_QEMU "Run the board builds under Debian's static qemu-arm, kept in the cache"
       OFF)
find_program(BOARD_QEMU_ARM qemu-arm)
set(BOARD_QEMU_USER qemu-arm)
if(BOARD_STATIC_QEMU AND BOARD_QEMU_ARM)
  execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/fetch-static-qemu-user.sh
                  OUTPUT_VARIABLE board_static_qemu ERROR_VARIABLE board_static_qemu_said
                  RESULT_VARIABLE board_static_qemu_failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(board_static_qemu_failed)
    string(STRIP "${board_static_qemu_said}" board_static_qemu_said)
    message(STATUS "No static qemu-arm (${board_static_qemu_said}): the board builds run under qemu-arm")
  else()
    if(NOT board_static_qemu_said STREQUAL "")
      message(STATUS "${board_static_qemu_said}")
    endif()
    set(BOARD_QEMU_USER ${board_static_qemu})
  endif()
endif()
