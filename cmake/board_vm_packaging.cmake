# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The board-vm package: the launcher, the board it boots (kernel, device tree,
# image) and its page, from the install component "emulator". Its copyright
# names the terms of each member of the image, and the copyright files of the
# Debian packages that the kernel and the image were made from go beside it.
set(CPACK_DEBIAN_EMULATOR_PACKAGE_NAME board-vm)
set(CPACK_DEBIAN_EMULATOR_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_EMULATOR_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_EMULATOR_DESCRIPTION "emulated board for trying and testing board-tools
board-vm boots a Linux kernel for the board on qemu's versatilepb machine,
whose egiga0 driver serves the board's builds of the tools, and runs a tool
or a shell there.")

# The image holds the tools of every board build made, and the static
# build's carry musl.
set(vm_tools_terms "")
set(vm_first usr/sbin/*)
foreach(build IN LISTS BOARD_BUILDS)
  set(terms GPL-2.0-or-later)
  if(build STREQUAL "armel-static")
    set(terms "GPL-2.0-or-later and MIT")
  endif()
  string(APPEND vm_tools_terms " ${vm_first} tools/${build}/*: ${terms}\n")
  set(vm_first "")
endforeach()
string(REGEX REPLACE "\n$" "" vm_tools_terms "${vm_tools_terms}")
string(REPLACE "  " " " vm_tools_terms "${vm_tools_terms}")
set(copyright_parts linux=linux-source-6.1 busybox=busybox-static glibc=libc6-armel-cross)
foreach(name vm_musl_copyright vm_musl_holders vm_musl_licence vm_static_tools vm_mit_paragraph)
  set(${name} "")
endforeach()
if("armel-static" IN_LIST BOARD_BUILDS)
  include(${CMAKE_CURRENT_LIST_DIR}/musl_terms.cmake)
  board_musl_terms(musl_holders mit_text)
  set(vm_musl_copyright ", copyright.musl (musl-dev)")
  set(vm_musl_holders "\n ${musl_holders}")
  set(vm_musl_licence " and MIT")
  set(vm_static_tools " and the static tools")
  set(vm_mit_paragraph "\nLicense: MIT\n${mit_text}")
  list(APPEND copyright_parts musl=musl-dev)
endif()
set(board_vm_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/board-vm)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/board-vm.copyright.in
               ${CMAKE_BINARY_DIR}/board-vm-doc/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/board-vm-doc/copyright ${board_changelog}
        DESTINATION ${board_vm_doc} COMPONENT emulator)
foreach(part IN LISTS copyright_parts)
  string(REGEX MATCH "^[^=]+" name ${part})
  string(REGEX REPLACE "^[^=]+=" "" package ${part})
  set(their_copyright /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${their_copyright})
    message(FATAL_ERROR "the emulated board's package: no ${their_copyright} to pass on")
  endif()
  install(FILES ${their_copyright} DESTINATION ${board_vm_doc} RENAME copyright.${name}
          COMPONENT emulator)
endforeach()

set(BOARD_DEB_VM_BUILT_FROM_COMMAND
    bash ${PROJECT_SOURCE_DIR}/boards/vm/image/built-from.sh ${BOARD_VM_IMAGE_DIR}/board.cpio)
set(BOARD_VM_PACKAGE_BINARIES ${CMAKE_BINARY_DIR}/bin/board-vm)
