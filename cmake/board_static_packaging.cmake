# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The static build's packages: board-tools-static, which stands in for
# board-tools on any board with dpkg and needs nothing installed, and the same
# files in a tarball to unpack into a prefix on boards without dpkg.
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME board-tools-static)
set(CPACK_DEBIAN_TOOLS_PACKAGE_PROVIDES board-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONFLICTS board-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_REPLACES board-tools)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "tools for the board's disk standby, fan, clock and sensor (static)
disk-standby, speed-control, clock-read, temperature-read, byte-command and
stop-request reach the board's hardware through device-private ioctls on the
network interface egiga0.
.
This build is linked statically against musl and runs on any ARMv5 Linux
board, whatever its C library.")
set(BOARD_STATIC_ARCHIVE_NAME board-tools-static-${PROJECT_VERSION}-armel)
configure_file(${CMAKE_CURRENT_LIST_DIR}/board_static_package.cmake.in
               ${CMAKE_BINARY_DIR}/board_static_package.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/board_static_package.cmake)

# The tools carry musl inside them, so its copyright and licences go with
# them, after our own; and a Debian changelog, as every package has.
set(static_doc ${CMAKE_BINARY_DIR}/static-doc)
set(musl_copyright /usr/share/doc/musl-dev/copyright)
if(NOT EXISTS ${musl_copyright})
  message(FATAL_ERROR "static build: no ${musl_copyright} to pass on with the tools")
endif()
file(READ ${musl_copyright} musl_terms)
# Its first paragraph describes musl's own file; the rest states its terms.
string(FIND "${musl_terms}" "\n\n" musl_header_end)
string(SUBSTRING "${musl_terms}" ${musl_header_end} -1 musl_terms)
file(WRITE ${static_doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: board-tools
Comment: The programs are linked statically against musl, the C library.
 The paragraphs after the first two are musl's copyright and licences, as
 Debian's musl-dev package states them.

Files: *
Copyright: 2026 The board-tools authors
License: GPL-2.0-or-later
 This program is free software; you can redistribute it and/or modify it
 under the terms of the GNU General Public License as published by the Free
 Software Foundation; either version 2 of the License, or (at your option)
 any later version.
 .
 On Debian systems, the full text of the GNU General Public License
 version 2 can be found in the file /usr/share/common-licenses/GPL-2.
${musl_terms}")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${static_doc}/changelog
"board-tools-static (${PROJECT_VERSION}) unstable; urgency=medium

  * board-tools ${PROJECT_VERSION}, linked statically against musl for any
    ARMv5 Linux board.

 -- ${CPACK_PACKAGE_CONTACT}  ${changelog_date}
")
add_custom_command(OUTPUT ${static_doc}/changelog.gz
  COMMAND sh -c "gzip -9n -c '${static_doc}/changelog' > '${static_doc}/changelog.gz'"
  DEPENDS ${static_doc}/changelog VERBATIM)
add_custom_target(static_changelog ALL DEPENDS ${static_doc}/changelog.gz)
install(FILES ${static_doc}/copyright ${static_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/board-tools-static COMPONENT tools)
