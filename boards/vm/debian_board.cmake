# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The Debian board, for board-vm --debian: Debian 12 armel with systemd on a
# disk beside the kernel (debian.img), with this build's board-tools
# installed. A feature of the build tree where the tests are configured:
# making its system needs Debian's archive and, once, minutes of emulated
# boot; the installed board-vm package does not carry it. BOARD_DEBIAN_MISSING
# says why it is not made, or is empty.
set(BOARD_DEBIAN AUTO CACHE STRING
    "Build the Debian board's disk for board-vm --debian (needs the archive): AUTO, ON or OFF")
set(debian_lacks "")
if(NOT BUILD_TESTING)
  list(APPEND debian_lacks "no tests (BUILD_TESTING=OFF)")
endif()
foreach(program mmdebstrap fakeroot mke2fs depmod deb-systemd-helper cpack)
  find_program(BOARD_DEBIAN_${program} ${program} PATHS /usr/sbin /sbin)
  if(NOT BOARD_DEBIAN_${program})
    list(APPEND debian_lacks "no ${program}")
  endif()
endforeach()
foreach(build armel armel-static)
  if(NOT build IN_LIST BOARD_BUILDS)
    list(APPEND debian_lacks "no board build ${build}")
  endif()
endforeach()
board_feature(BOARD_DEBIAN_MISSING BOARD_DEBIAN "the Debian board" MISSING ${debian_lacks})
set(BOARD_DEBIAN_MISSING "${BOARD_DEBIAN_MISSING}" PARENT_SCOPE)
if(NOT BOARD_DEBIAN_MISSING STREQUAL "")
  return()
endif()

set(debian_disk ${BOARD_VM_IMAGE_DIR}/debian.img)
add_custom_target(board-vm-debian ALL
  COMMAND bash ${PROJECT_SOURCE_DIR}/boards/vm/image/make-debian-disk.sh ${debian_disk}
          ${BOARD_VM_IMAGE_DIR} ${PROJECT_SOURCE_DIR}/boards/vm/guest/debian/first-boot
          ${BOARD_VM_IMAGE_DIR}/egiga0_board.ko:${BOARD_VM_IMAGE_DIR}/board_ports.ko
          ${BOARD_VM_IMAGE_DIR}/board-agent
          ${PROJECT_SOURCE_DIR}/boards/vm/guest/debian/board-agent.service
          ${PROJECT_SOURCE_DIR}/boards/vm/guest/debian/board-agent.conf
          ${CMAKE_BINARY_DIR}/armel ${CMAKE_BINARY_DIR}/armel-static
  BYPRODUCTS ${debian_disk}
  COMMENT "The Debian board's disk ${debian_disk}"
  USES_TERMINAL VERBATIM)
add_dependencies(board-vm-debian board-vm-parts board-armel board-armel-static)

# The saved board that board-vm --debian resumes: booted once from the disk
# and saved once its agent is up, here and never by a run.
add_executable(board-vm-save save_board.cpp)
target_link_libraries(board-vm-save PRIVATE board_vm_host)
add_custom_target(board-vm-debian-saved ALL
  COMMAND bash ${PROJECT_SOURCE_DIR}/boards/vm/image/save-debian-board.sh ${BOARD_VM_IMAGE_DIR}
          $<TARGET_FILE:board-vm-save> ${CMAKE_CURRENT_SOURCE_DIR}/save_board.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/vm_machine.cpp ${CMAKE_CURRENT_SOURCE_DIR}/vm_machine.h
          ${CMAKE_CURRENT_SOURCE_DIR}/vm_qemu.cpp ${CMAKE_CURRENT_SOURCE_DIR}/vm_qemu.h
  BYPRODUCTS ${BOARD_VM_IMAGE_DIR}/debian-saved.state ${BOARD_VM_IMAGE_DIR}/debian-saved.img
  COMMENT "The saved Debian board"
  USES_TERMINAL VERBATIM)
add_dependencies(board-vm-debian-saved board-vm-debian board-vm-save)
set(BOARD_DEBIAN_DISK ${debian_disk} PARENT_SCOPE)
