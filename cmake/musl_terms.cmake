# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# board_musl_terms(HOLDERS MIT_TEXT): musl's copyright holders and the text of
# its MIT licence, under which musl as a whole is, as Debian's musl-dev states
# them, in the form of a DEP-5 field's continuation lines.
set(BOARD_MUSL_COPYRIGHT /usr/share/doc/musl-dev/copyright)
function(board_musl_terms holders_variable text_variable)
  if(NOT EXISTS ${BOARD_MUSL_COPYRIGHT})
    message(FATAL_ERROR "no ${BOARD_MUSL_COPYRIGHT} to pass on with musl")
  endif()
  file(READ ${BOARD_MUSL_COPYRIGHT} terms)
  if(NOT terms MATCHES "\nFiles: \\*\nCopyright: ([^\n]*(\n [^\n]*)*)\nLicense: MIT\n")
    message(FATAL_ERROR "${BOARD_MUSL_COPYRIGHT} does not say that musl is under the MIT licence")
  endif()
  string(REGEX REPLACE "\n +" "\n " holders "${CMAKE_MATCH_1}")
  if(NOT terms MATCHES "\n\nLicense: MIT\n(( [^\n]*\n)+)")
    message(FATAL_ERROR "${BOARD_MUSL_COPYRIGHT} holds no text of the MIT licence")
  endif()
  set(${holders_variable} "${holders}" PARENT_SCOPE)
  set(${text_variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
