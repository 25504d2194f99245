# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The black-box suite once more for each of the board's builds that the
# product made (cmake/board_builds.cmake): under user-mode emulation, and on
# the emulated board.
find_program(BOARD_QEMU_ARM qemu-arm)
set(user_emulated "")
if(BOARD_QEMU_ARM)
  foreach(build armel armel-time64)
    if(build IN_LIST BOARD_BUILDS)
      list(APPEND user_emulated ${build})
    endif()
  endforeach()
elseif(BOARD_BUILDS)
  message(STATUS "No qemu-arm: the board's builds are not tested under user-mode emulation")
endif()

foreach(build IN LISTS user_emulated)
  set(build_dir ${CMAKE_BINARY_DIR}/${build})
  add_dependencies(blackbox_tests board-${build})
  # The two builds really call the two symbols, so both are served.
  if(build STREQUAL "armel-time64")
    set(ioctl_symbol __ioctl_time64)
  else()
    set(ioctl_symbol ioctl)
  endif()
  board_add_test(abi/${build}-calls-${ioctl_symbol}
    COMMAND sh -c "arm-linux-gnueabi-readelf --dyn-syms -W '${build_dir}/bin/clock-read' | grep -q ' ${ioctl_symbol}@'")
  board_add_test(footprint/${build}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/footprint_check.sh ${build_dir}/bin
            arm-linux-gnueabi-readelf arm-linux-gnueabi-strip 8192 ${BOARD_TOOLS})
  board_add_suite(blackbox_tests PREFIX "${build}/"
                  PROPERTIES ENVIRONMENT "BOARD_TARGET_DIR=${build_dir}")
endforeach()

# The static build, checked as a program for any board, and run under qemu.
if("armel-static" IN_LIST BOARD_BUILDS AND BOARD_QEMU_ARM)
  set(static_dir ${CMAKE_BINARY_DIR}/armel-static)
  board_add_test(static/armel-static
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/static_check.sh ${static_dir}/bin
            arm-linux-gnueabi-readelf arm-linux-gnueabi-strip 32768 ${BOARD_TOOLS})
  board_add_test(package/armel-static
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/static_package_check.sh ${PROJECT_VERSION}
            ${static_dir} ${BOARD_QEMU_ARM} -cpu arm926
    PROPERTIES RESOURCE_LOCK cpack)
  add_executable(static_build_tests static_build_test.cpp)
  target_link_libraries(static_build_tests PRIVATE board_run GTest::gtest_main)
  add_dependencies(static_build_tests board-armel-static)
  board_add_suite(static_build_tests PREFIX "armel-static/"
                  PROPERTIES ENVIRONMENT "BOARD_TARGET_DIR=${static_dir}")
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
  add_dependencies(blackbox_tests board-vm-test-image board-vm)
  # board-vm's own command line, streams and shell, once.
  add_executable(board_vm_tests board_vm_test.cpp)
  target_link_libraries(board_vm_tests PRIVATE board_run GTest::gtest_main)
  target_compile_definitions(board_vm_tests PRIVATE BOARD_PROJECT_VERSION="${PROJECT_VERSION}")
  add_dependencies(board_vm_tests blackbox_tests)
  board_add_suite(board_vm_tests PREFIX "vm/board-vm/"
                  PROPERTIES ENVIRONMENT "BOARD_TARGET_DIR=${CMAKE_BINARY_DIR}/vm/armel"
                             FIXTURES_REQUIRED vm_board LABELS vm)
  # What only the board's kernel shows, on the emulated board alone.
  add_executable(vm_kernel_tests vm_kernel_test.cpp)
  target_link_libraries(vm_kernel_tests PRIVATE board_run GTest::gtest_main)
  add_dependencies(vm_kernel_tests blackbox_tests)
  set(vm_socket ${CMAKE_BINARY_DIR}/vm/server.sock)
  board_add_test(vm/board-up
    COMMAND board-vm --serve ${vm_socket} --image ${vm_image}
            --console ${CMAKE_BINARY_DIR}/vm/console.log
    PROPERTIES FIXTURES_SETUP vm_board LABELS vm)
  board_add_test(vm/board-down COMMAND board-vm --server ${vm_socket} --quit
    PROPERTIES FIXTURES_CLEANUP vm_board LABELS vm)
  foreach(build IN LISTS BOARD_BUILDS)
    set(vm_target_dir ${CMAKE_BINARY_DIR}/vm/${build})
    file(GENERATE OUTPUT ${vm_target_dir}/board-target.txt CONTENT
      "emulator=\npointer_bytes=4\npreload_first=\nvm_server=${vm_socket}\nvm_image=${vm_image}\n\
vm_launcher=$<TARGET_FILE:board-vm>\nvm_tools=/tools/${build}\nvm_helpers=/helpers/${build}\n")
    set(vm_properties ENVIRONMENT "BOARD_TARGET_DIR=${vm_target_dir}" FIXTURES_REQUIRED vm_board
        LABELS vm)
    if(build IN_LIST BOARD_VM_VARIANTS)
      board_add_suite(blackbox_tests PREFIX "vm/${build}/" PROPERTIES ${vm_properties})
    endif()
    board_add_suite(vm_kernel_tests PREFIX "vm/${build}/" PROPERTIES ${vm_properties})
  endforeach()
  include(debug_kernel/debug_kernel.cmake)
  # The board's kernel-side C in the kernel's style, as the kernel tree the
  # board is built from checks it.
  board_add_test(style/checkpatch
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/checkpatch_check.sh ${PROJECT_SOURCE_DIR})
else()
  board_add_test(vm/not-built COMMAND sh -c "echo 'no emulated board: no ${BOARD_VM_MISSING}'; exit 77"
    PROPERTIES LABELS vm)
endif()

if("armel" IN_LIST user_emulated)
  add_executable(differential_tests differential_test.cpp)
  target_link_libraries(differential_tests PRIVATE board_run GTest::gtest_main)
  add_dependencies(differential_tests blackbox_tests)
  board_add_suite(differential_tests
                  PROPERTIES ENVIRONMENT "BOARD_TARGET_DIR=${CMAKE_BINARY_DIR}/armel")
endif()
