# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# board_feature(RESULT SWITCH WHAT [MISSING WHY...]):
# whether the build makes WHAT, as its switch (the cache variable SWITCH:
# AUTO, ON or OFF) and what this machine lacks for it (each WHY, "no ...")
# decide. RESULT is "" when WHAT is made, else why it is not: "it is turned
# off (SWITCH=OFF)" or the WHYs joined by ", ". AUTO says what is not made
# and goes on; ON stops the configuration instead.
function(board_feature result switch what)
  cmake_parse_arguments(PARSE_ARGV 3 feature "" "" "MISSING")
  if("${${switch}}" STREQUAL "OFF")
    set(why "it is turned off (${switch}=OFF)")
  else()
    list(JOIN feature_MISSING ", " why)
    if(NOT why STREQUAL "" AND "${${switch}}" STREQUAL "ON")
      message(FATAL_ERROR "${switch} is on, but ${what} cannot be made: ${why}")
    endif()
  endif()
  if(NOT why STREQUAL "")
    message(STATUS "Not made, ${what}: ${why}")
  endif()
  set(${result} "${why}" PARENT_SCOPE)
endfunction()
