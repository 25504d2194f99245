# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# With BOARD_COMPILER_CACHE (the presets set it), C and C++ compile through
# ccache, whose objects are kept in the machine's cache of the board's heavy
# parts: a fresh clone compiles only what differs from a build made before.
# Paths are taken relative to the source folder, so that clones in other
# folders share the objects (a debug build's objects then name the folder of
# the clone that compiled them first). The packages' own builds and the
# reproducibility check's set nothing, and compile every source.
option(BOARD_COMPILER_CACHE "Compile through ccache, kept in the machine's cache of the board's parts"
       OFF)
if(NOT BOARD_COMPILER_CACHE)
  return()
endif()
find_program(BOARD_CCACHE ccache)
if(NOT BOARD_CCACHE)
  message(STATUS "No ccache: every source is compiled")
  return()
endif()
if(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(board_cache_home $ENV{XDG_CACHE_HOME})
else()
  set(board_cache_home $ENV{HOME}/.cache)
endif()
# ccache keeps its folder within the size, the least recently used removed.
set(board_compiler_launcher env CCACHE_DIR=${board_cache_home}/board-tools/compiler
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=1G ${BOARD_CCACHE})
set(CMAKE_C_COMPILER_LAUNCHER ${board_compiler_launcher})
set(CMAKE_CXX_COMPILER_LAUNCHER ${board_compiler_launcher})
