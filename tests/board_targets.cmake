# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The targets beyond this host build, for each of the board's builds that the
# product made (cmake/board_builds.cmake): under user-mode emulation
# (board_user_targets; board_static_target for the static build), and on the
# emulated board (board_vm_targets, and board_vm_variants where the whole
# black-box suite runs), with what their suites need built
# (board_target_needs); and the checks of each build that are not suites. A
# build that is not made, or cannot run here, stands in the suite as one test
# that skips and says what is missing.
foreach(build IN LISTS BOARD_BUILD_NAMES)
  if(NOT BOARD_${build}_MISSING STREQUAL "")
    board_add_test(${build}/not-built SKIP "the ${build} build is not made: ${BOARD_${build}_MISSING}")
  endif()
endforeach()

# BOARD_QEMU_ARM: found with the board builds (cmake/static_qemu_user.cmake).
# The glibc builds run the black-box suite under qemu-user; the static one is
# checked there without the simulator, below.
set(user_emulated "")
foreach(build IN LISTS BOARD_BUILDS)
  if(NOT BOARD_QEMU_ARM)
    board_add_test(${build}/not-run SKIP "no qemu-arm (qemu-user), which runs the board's build here")
  elseif(NOT build STREQUAL "armel-static")
    list(APPEND user_emulated ${build})
  endif()
endforeach()

foreach(build IN LISTS user_emulated)
  set(build_dir ${CMAKE_BINARY_DIR}/${build})
  # The libc oracle is the board's under the installed qemu-user: the
  # emulator that the build's tests run (static or not) is of its version.
  board_add_test(emulator/${build}
    COMMAND sh -c "emulator=$(sed -n 's/^emulator=//p' \"$1/board-target.txt\" | cut -d' ' -f1) &&
                   ran=$(\"$emulator\" --version | head -n 1) && installed=$(\"$2\" --version | head -n 1) &&
                   echo \"$emulator: $ran\" && [ \"$ran\" = \"$installed\" ] ||
                   { echo \"not qemu-user's: $installed\"; exit 1; }" sh ${build_dir} ${BOARD_QEMU_ARM})
  list(APPEND board_user_targets ${build})
  list(APPEND board_target_needs board-${build})
  # The two builds really call the two symbols, so both are served.
  if(build STREQUAL "armel-time64")
    set(ioctl_symbol __ioctl_time64)
  else()
    set(ioctl_symbol ioctl)
  endif()
  board_add_test(abi/${build}-calls-${ioctl_symbol}
    COMMAND sh -c "arm-linux-gnueabi-readelf --dyn-syms -W '${build_dir}/bin/clock-read' | grep -q ' ${ioctl_symbol}@'")
  # Debian's hardening ends the read-only-after-relocation data on a page
  # boundary: a tool whose code ends late in its first page gets a page of
  # padding in its file (speed-control: 5.4 KiB of content, 9.5 KiB of file).
  board_add_test(footprint/${build}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/builds/footprint_check.sh ${build_dir}/bin
            arm-linux-gnueabi-readelf arm-linux-gnueabi-strip 12288 ${BOARD_TOOLS})
  board_add_test(footprint/${build}-preloaded-driver
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/builds/footprint_check.sh --preloaded
            ${build_dir}/lib/board-sim/libboard-sim.so arm-linux-gnueabi-readelf)
endforeach()

# The static build, checked as a program for any board, and run under qemu
# (its packages with the others').
if("armel-static" IN_LIST BOARD_BUILDS AND BOARD_QEMU_ARM)
  set(static_dir ${CMAKE_BINARY_DIR}/armel-static)
  board_add_test(static/armel-static
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/builds/static_check.sh ${static_dir}/bin
            arm-linux-gnueabi-readelf arm-linux-gnueabi-strip 32768 ${BOARD_TOOLS})
  set(board_static_target armel-static)
endif()

# The same suite on the emulated board: a real kernel's egiga0 driver, many
# runs on one boot. Its image for the tests carries every board build's tools
# and helpers; each build in BOARD_VM_VARIANTS runs the whole suite from its
# folder on the board, and every build meets the cases only a kernel shows.
if(BOARD_VM_IMAGE_BUILT)
  set(vm_variants armel)
  if("armel-static" IN_LIST BOARD_BUILDS)
    # A preloaded simulator cannot reach a static program: only here does
    # the black-box suite run on it.
    list(APPEND vm_variants armel-static)
  endif()
  set(BOARD_VM_VARIANTS ${vm_variants} CACHE STRING
      "The board builds whose suite runs on the emulated board")
  set(vm_image ${CMAKE_BINARY_DIR}/vm/image)
  file(MAKE_DIRECTORY ${vm_image})
  foreach(part zImage versatile-pb.dtb)
    file(CREATE_LINK ${BOARD_VM_IMAGE_DIR}/${part} ${vm_image}/${part} SYMBOLIC)
  endforeach()
  set(vm_tools "")
  set(vm_helpers "")
  set(vm_depends "")
  foreach(build IN LISTS BOARD_BUILDS)
    list(APPEND vm_tools ${build}=${CMAKE_BINARY_DIR}/${build}/bin)
    list(APPEND vm_helpers ${build}=${CMAKE_BINARY_DIR}/${build}/helpers)
    list(APPEND vm_depends board-${build})
  endforeach()
  board_vm_image(board-vm-test-image ${vm_image}/board.cpio TOOLS ${vm_tools}
                 HELPERS ${vm_helpers} DEPENDS ${vm_depends})
  # A board whose init stops it as it starts.
  set(stop_at_boot ${CMAKE_BINARY_DIR}/vm/stop-at-boot)
  file(MAKE_DIRECTORY ${stop_at_boot})
  foreach(part zImage versatile-pb.dtb)
    file(CREATE_LINK ${BOARD_VM_IMAGE_DIR}/${part} ${stop_at_boot}/${part} SYMBOLIC)
  endforeach()
  board_vm_image(board-vm-stop-at-boot-image ${stop_at_boot}/board.cpio TOOLS ${vm_tools}
                 INIT ${CMAKE_CURRENT_SOURCE_DIR}/helpers/stop_at_boot_init DEPENDS ${vm_depends})
  list(APPEND board_target_needs board-vm-test-image board-vm-stop-at-boot-image board-vm)
  set(vm_socket ${CMAKE_BINARY_DIR}/vm/server.sock)
  board_add_test(vm/board-up
    COMMAND board-vm --serve ${vm_socket} --image ${vm_image}
            --console ${CMAKE_BINARY_DIR}/vm/console.log
    PROPERTIES FIXTURES_SETUP vm_board LABELS vm)
  board_add_test(vm/board-down COMMAND board-vm --server ${vm_socket} --quit
    PROPERTIES FIXTURES_CLEANUP vm_board LABELS vm)
  foreach(build IN LISTS BOARD_BUILDS)
    board_target_file(${CMAKE_BINARY_DIR}/vm/${build} POINTER_BYTES 4 VM_SERVER ${vm_socket}
                      VM_IMAGE ${vm_image} VM_LAUNCHER $<TARGET_FILE:board-vm>
                      VM_TOOLS /tools/${build} VM_HELPERS /helpers/${build})
    list(APPEND board_vm_targets vm/${build})
    if(build IN_LIST BOARD_VM_VARIANTS)
      list(APPEND board_vm_variants vm/${build})
    endif()
  endforeach()
  # The board's kernel-side C in the kernel's style, as the kernel tree the
  # board is built from checks it.
  board_add_test(style/checkpatch
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/style/checkpatch_check.sh ${PROJECT_SOURCE_DIR})
else()
  board_add_test(vm/not-built SKIP "the emulated board is not made: ${BOARD_VM_MISSING}"
    PROPERTIES LABELS vm)
endif()
