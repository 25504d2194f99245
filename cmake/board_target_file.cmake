# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# board_target_file(FOLDER [POINTER_BYTES BYTES] [EMULATOR COMMAND]
#                   [PRELOAD_FIRST LIBRARY] [TOOLS NAMES] [VM_SERVER SOCKET]
#                   [VM_IMAGE FOLDER] [VM_LAUNCHER PROGRAM] [VM_TOOLS FOLDER]
#                   [VM_HELPERS FOLDER]):
# FOLDER/board-target.txt, which tells the tests how to reach the build of
# the tools that FOLDER holds (tests/support/board_run.cpp reads it): the
# emulator that runs its programs here and the size of its pointers; what is
# preloaded before the simulator; or the server of the emulated board whose
# folders hold its tools. Every key is written, "" where it has no value.
function(board_target_file folder)
  set(keys EMULATOR POINTER_BYTES PRELOAD_FIRST TOOLS VM_SERVER VM_IMAGE VM_LAUNCHER VM_TOOLS
           VM_HELPERS)
  cmake_parse_arguments(PARSE_ARGV 1 target "" "${keys}" "")
  set(text "")
  foreach(key IN LISTS keys)
    string(TOLOWER ${key} name)
    string(APPEND text "${name}=${target_${key}}\n")
  endforeach()
  file(GENERATE OUTPUT ${folder}/board-target.txt CONTENT "${text}")
endfunction()
