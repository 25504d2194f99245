# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The time the packages give their files and their changelog: SOURCE_DATE_EPOCH
# when the build is given one, else the time of the last commit, else the
# date of the changelog's newest entry (a source tree without git). So two
# builds of one commit make the same packages, byte for byte.
# Sets BOARD_SOURCE_DATE_EPOCH and the environment's SOURCE_DATE_EPOCH.
set(board_changelog_source ${PROJECT_SOURCE_DIR}/cmake/debian/changelog)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(BOARD_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  find_package(Git QUIET)
  set(commit_time "")
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A new commit configures again.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(EXISTS "${head_log}")
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head_log})
    endif()
  endif()
  if(commit_time MATCHES "^[0-9]+$")
    set(BOARD_SOURCE_DATE_EPOCH ${commit_time})
  else()
    execute_process(COMMAND dpkg-parsechangelog -l ${board_changelog_source} -S Timestamp
                    OUTPUT_VARIABLE BOARD_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "no SOURCE_DATE_EPOCH, no git and no dpkg-parsechangelog to find one")
    endif()
  endif()
endif()
if(NOT BOARD_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${BOARD_SOURCE_DATE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${BOARD_SOURCE_DATE_EPOCH})
