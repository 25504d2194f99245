# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Debian packages: board-tools (the six tools and their pages) for the host or
# the board, and board-sim (the simulator) for the host.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME board-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "board-tools maintainers <maintainers@board-tools.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
# Each package's description below starts with its own summary line; CPack
# prepends the project's summary unless it is left at CPack's default.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_PROJECT_NAME} built using CMake")

if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armel)
  set(CPACK_COMPONENTS_ALL tools)
else()
  set(CPACK_COMPONENTS_ALL tools simulator)
endif()

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME board-tools)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "tools for the board's disk standby, fan, clock and sensor
disk-standby, speed-control, clock-read, temperature-read, byte-command and
stop-request reach the board's hardware through device-private ioctls on the
network interface egiga0.")
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME board-sim)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION devel)
# Not CPack's SHLIBDEPS: with it CPack also adds ldconfig to postinst and
# postrm for any library under usr/lib/*/, though the simulator's library sits
# in a private folder that ldconfig does not look in. Its Depends comes from
# dpkg-shlibdeps all the same, run in board_package_depends.cmake.
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_SIMULATOR_DESCRIPTION "simulated board for trying and testing board-tools
board-sim runs the board tools against a simulated egiga0 driver that keeps
its state in a file and logs every request.")

# Each package's machine-readable copyright and its changelog, where Debian
# looks for them.
set(board_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${board_changelog}
  COMMAND sh -c "gzip -9n -c '${CMAKE_CURRENT_LIST_DIR}/debian/changelog' > '${board_changelog}'"
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${board_changelog})
# The static build's package carries its own, with musl's terms beside ours.
if(NOT BOARD_STATIC)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${board_changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/board-tools COMPONENT tools)
endif()
if(BOARD_BUILD_SIM)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${board_changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/board-sim COMPONENT simulator)
endif()

# The tools' Depends on libc6 is worked out when packaging, from the glibc
# symbol versions they need, the same way for the host and the board:
# dpkg-shlibdeps cannot see the board's libraries.
set(BOARD_PACKAGE_BINARIES "")
foreach(tool IN LISTS BOARD_TOOLS)
  list(APPEND BOARD_PACKAGE_BINARIES ${CMAKE_BINARY_DIR}/bin/${tool})
endforeach()
set(BOARD_SIM_PACKAGE_BINARIES
    ${CMAKE_BINARY_DIR}/bin/board-sim ${CMAKE_BINARY_DIR}/lib/board-sim/libboard-sim.so)
find_program(BOARD_READELF NAMES ${CMAKE_READELF} readelf)
configure_file(${CMAKE_CURRENT_LIST_DIR}/board_package_depends.cmake.in
               ${CMAKE_BINARY_DIR}/board_package_depends.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/board_package_depends.cmake)
if(BOARD_STATIC)
  include(${CMAKE_CURRENT_LIST_DIR}/board_static_packaging.cmake)
endif()

include(CPack)
