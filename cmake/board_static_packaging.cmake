# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The static build's packages: board-tools-static, which stands in for
# board-tools on any board with dpkg and needs nothing installed, and the same
# files in a tarball to unpack into a prefix on boards without dpkg.
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME board-tools-static)
# It stands in for board-tools of the same version, and the other way round.
set(CPACK_DEBIAN_TOOLS_PACKAGE_PROVIDES "board-tools (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONFLICTS board-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_REPLACES board-tools)
set(BOARD_DEB_MULTI_ARCH_FOREIGN board-tools-static)
# The musl it was linked with.
set(BOARD_DEB_STATIC_BUILT_FROM musl-dev:armel)
set(CPACK_COMPONENTS_ALL tools boot deb)
set(CPACK_COMPONENT_DEB_GROUP tools)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/board-tools-static.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME board-tools-static
        COMPONENT deb)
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

# The programs hold parts of musl, linked in: their copyright names musl's
# terms beside ours, and musl's own copyright file goes with them.
set(static_doc ${CMAKE_BINARY_DIR}/static-doc)
include(${CMAKE_CURRENT_LIST_DIR}/musl_terms.cmake)
board_musl_terms(musl_holders mit_text)
file(READ ${CMAKE_CURRENT_LIST_DIR}/debian/copyright our_terms)
string(FIND "${our_terms}" "\nLicense: GPL-2.0-or-later\n" gpl_start)
string(SUBSTRING "${our_terms}" ${gpl_start} -1 gpl_text)
string(REGEX REPLACE "^\nLicense: GPL-2.0-or-later\n" "" gpl_text "${gpl_text}")
file(WRITE ${static_doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: board-tools
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}
Source: https://board-tools.invalid/

Files: *
Copyright: 2026 The board-tools authors
License: GPL-2.0-or-later

Files: usr/sbin/*
Copyright: 2026 The board-tools authors
 ${musl_holders}
License: GPL-2.0-or-later and MIT
Comment: The programs are the board-tools authors' work, linked statically
 against musl, the C library, whose parts in them are under musl's MIT
 licence. musl's copyright file, which names the terms of each of its
 source files, is copyright.musl beside this file.

License: GPL-2.0-or-later
${gpl_text}
License: MIT
${mit_text}")
configure_file(${BOARD_MUSL_COPYRIGHT} ${static_doc}/copyright.musl COPYONLY)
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
install(FILES ${static_doc}/copyright ${static_doc}/copyright.musl ${static_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/board-tools-static COMPONENT tools)
