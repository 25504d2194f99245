# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Debian packages: board-tools (the six tools, their pages, and the units and
# the shutdown hook of boot-and-shutdown/) for the host or the board, board-sim
# (the simulator) and board-vm (the emulated board) for the host.
include(${CMAKE_CURRENT_LIST_DIR}/source_date_epoch.cmake)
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
  set(CPACK_COMPONENTS_ALL tools boot)
else()
  set(CPACK_COMPONENTS_ALL tools boot simulator)
  if(TARGET board-vm-image)
    list(APPEND CPACK_COMPONENTS_ALL emulator)
  endif()
endif()

# The tools and what runs them at boot and shutdown make one package; the
# install components stay apart, so that the static build's tarball can leave
# the units out.
set(CPACK_COMPONENT_TOOLS_GROUP tools)
set(CPACK_COMPONENT_BOOT_GROUP tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME board-tools)
# The other build of the tools takes this one's place, and this one the other's.
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONFLICTS board-tools-static)
set(CPACK_DEBIAN_TOOLS_PACKAGE_REPLACES board-tools-static)
# The units enabled and started on install, stopped on removal and forgotten
# on purge by Debian's own helpers, in the scripts that debhelper writes for
# them; the defaults file a conffile, so that an edited one is kept.
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_STRICT_PERMISSION ON)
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
  # Where lintian and the package disagree, with the reasons.
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/board-tools.lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME board-tools COMPONENT boot)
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
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/board_package_depends.cmake)
# The tools serve a machine's administrator whatever the architecture of the
# programs that call them.
set(BOARD_DEB_MULTI_ARCH_FOREIGN board-tools)
set(BOARD_DEB_STATIC_BUILT_FROM "")
set(BOARD_DEB_VM_BUILT_FROM_COMMAND "")
if(BOARD_STATIC)
  include(${CMAKE_CURRENT_LIST_DIR}/board_static_packaging.cmake)
endif()
if(TARGET board-vm-image)
  include(${CMAKE_CURRENT_LIST_DIR}/board_vm_packaging.cmake)
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/board_package_depends.cmake.in
               ${CMAKE_BINARY_DIR}/board_package_depends.cmake @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/board_package_fields.cmake.in
               ${CMAKE_BINARY_DIR}/board_package_fields.cmake @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/board_package_fields.cmake)

include(CPack)
